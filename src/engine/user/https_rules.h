#pragma once
// The HTTPS exclusions: the hosts whose TLS connections are never decrypted, above all online
// banking. A built-in list of banking hosts (the "banks" resource), changed by the user's own
// additions and removals, which config/https_rules.json keeps:
//   {"added":["my.example"],"removed":["bank.example"]}
// A host is excluded when it or one of its parent domains is in the set. IsHostTrusted runs for
// every new TLS connection on many threads; its answers are cached.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/log.h"

namespace veq {

class TSaveRetry;

class THTTPSRules {
 public:
  // The user's changes to the built-in list.
  struct THTTPSUserRules {
    std::vector<std::string> added;
    std::vector<std::string> removed;
  };

  // Loads the built-in list and applies Paths().HttpsRulesFile. Problems with the file go to
  // `log` (none: dropped).
  explicit THTTPSRules(ILogPtr log = nullptr);
  THTTPSRules(const THTTPSRules&) = delete;
  THTTPSRules& operator=(const THTTPSRules&) = delete;

  // The process-wide instance, created on first use. The core uses an instance of its own.
  static THTTPSRules& GetInstance();
  // Where the outcome of every save of the user file goes (none: a failure is only logged).
  // Until a failed save succeeds, the changes it records are kept in memory and later changes
  // build on them. Set before the rules are shared between threads.
  void SetSaveRetry(TSaveRetry* retry) noexcept { saveRetry_ = retry; }

  // Whether the set holds exactly this text.
  bool Contains(std::string_view domain) const;
  // Whether the host (trimmed, lower-cased, without "www.", trailing dots or a port) or one of
  // its parent domains above the top-level label is excluded.
  bool IsHostTrusted(std::string_view HostName);
  // Adds or removes the host, lower-cased and without a leading "www.". With SaveToJson the
  // change is recorded in the user file: adding takes the host out of "removed" when it is
  // there and otherwise appends it to "added"; removing does the opposite.
  void Modify(std::string_view domain, bool IsAdd, bool SaveToJson);
  // The hosts that contain the term in any letter case, all of them for a blank term; in
  // ascending order.
  std::vector<std::string> FilterRulesByTerm(std::string_view SearchTerm) const;

 private:
  THTTPSUserRules ReadUserRules();
  // Writes the record; a failure keeps it as unsaved_. Under userFileLock_; answers the failure.
  std::optional<std::string> WriteUserRules(const THTTPSUserRules& rules);
  // Writes the unsaved record again and reports the outcome.
  void SaveUnsaved();
  void ReportSave(const std::optional<std::string>& failure);
  bool IsListed(std::string_view host) const;

  ILogPtr log_;
  std::string userFile_;
  mutable std::shared_mutex FLock;
  std::set<std::string, std::less<>> FSafeDomainList;
  mutable std::shared_mutex FCacheLock;
  std::unordered_map<std::string, bool> FCache;
  std::uint64_t cacheGeneration_ = 0;       // counts the changes of the set; under FCacheLock
  std::mutex userFileLock_;                 // one read-modify-write of the user file at a time
  std::optional<THTTPSUserRules> unsaved_;  // the record a failed save left; under userFileLock_
  TSaveRetry* saveRetry_ = nullptr;
};

}  // namespace veq
