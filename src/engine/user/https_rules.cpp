/*
 * Decides whether a host, or one of its parent domains, is in a set built from the built-in hosts
 * plus the user's additions minus the user's removals. A query normalizes the host, asks the cache
 * and only on a miss searches the set. Modify changes the set, then empties the cache and, when
 * asked, records the change in the user file. The set, the cache and the file record have a lock
 * each, and no method holds two of them at once.
 */
#include "engine/user/https_rules.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/user/user_json_file.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/files/resources.h"
#include "foundation/files/save_retry.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"

namespace veq {
namespace {

constexpr std::string_view kHttpsTag = "[HTTPS]";
constexpr std::string_view kBanksResource = "banks";
constexpr std::string_view kWwwPrefix = "www.";
// Answers remembered before the cache is emptied whole.
constexpr std::size_t kMaxCachedHosts = 10000;

void DropWwwPrefix(std::string& host) {
  if (host.starts_with(kWwwPrefix)) host.erase(0, kWwwPrefix.size());
}

// Trimmed, lower-cased, without a leading "www." and without trailing dots.
std::string NormalizeHost(std::string_view host) {
  std::string normalized = InvariantLowerCase(TStringUtils::Trim(host));
  DropWwwPrefix(normalized);
  while (!normalized.empty() && normalized.back() == '.') normalized.pop_back();
  return normalized;
}

// The "banks" resource, or banks.txt of the resources folder when the resource is missing or
// blank; one host a line, "#" and "//" lines are comments.
std::vector<std::string> BuiltinHosts() {
  std::string text(TStringUtils::Trim(ReadResourceText(kBanksResource)));
  if (text.empty()) {
    // The file name is appended without a separator, so ResourcesDir has to end with one.
    const std::string fallback = Paths().ResourcesDir + "banks.txt";
    std::error_code error;
    if (std::filesystem::exists(fallback, error)) text = TFileUtils::ReadTextFromFile(fallback);
  }
  std::vector<std::string> hosts;
  std::size_t start = 0;
  while (start < text.size()) {
    // Either character ends a line, so "\r\n" yields an additional empty line, which the test
    // below skips.
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string host = NormalizeHost(std::string_view(text).substr(start, end - start));
    // Tested after normalizing, so blanks before the comment sign do not matter.
    if (!host.empty() && !host.starts_with("//") && !host.starts_with('#')) {
      hosts.push_back(std::move(host));
    }
    start = end + 1;
  }
  return hosts;
}

// Each member, when present, must be an array of strings.
bool ReadHostArray(const nlohmann::ordered_json& file, const char* name,
                   std::vector<std::string>& hosts) {
  const auto member = file.find(name);
  if (member == file.end() || member->is_null()) return true;
  if (!member->is_array()) return false;
  for (const auto& host : *member) {
    // The hosts read so far stay in `hosts`; ReadUserRules discards them all when the answer is
    // false.
    if (!host.is_string()) return false;
    hosts.push_back(host.get<std::string>());
  }
  return true;
}

// The parent domains of the host above its top-level label, shortest first ("a.b.example"
// gives "b.example"); empty labels are dropped.
template <typename Test>
bool AnyParentDomain(std::string_view host, Test test) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  while (start <= host.size()) {
    std::size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    if (end > start) labels.push_back(host.substr(start, end - start));
    start = end + 1;
  }
  // With two labels the only parent is the top-level label, which is not tested: "bank.example"
  // has no parent to try.
  if (labels.size() < 3) return false;
  std::string parent(labels.back());
  // Stops at index 1, because index 0 would rebuild the host itself, which IsListed has already
  // looked up; the unsigned index therefore does not wrap either. For "a.b.c.example" the tests
  // are "c.example" and then "b.c.example".
  for (std::size_t i = labels.size() - 2; i >= 1; --i) {
    parent.insert(0, ".");
    parent.insert(0, labels[i]);
    if (test(parent)) return true;
  }
  return false;
}

}  // namespace

THTTPSRules::THTTPSRules(ILogPtr log)
    : log_(log ? std::move(log) : std::make_shared<TEmptyLog>()),
      userFile_(Paths().HttpsRulesFile) {
  const std::vector<std::string> builtin = BuiltinHosts();
  {
    std::unique_lock lock(FLock);
    FSafeDomainList.insert(builtin.begin(), builtin.end());
  }
  const THTTPSUserRules user = ReadUserRules();
  std::unique_lock lock(FLock);
  FSafeDomainList.insert(user.added.begin(), user.added.end());
  // Removals come after the additions, so a host in both lists ends up outside the set.
  for (const std::string& host : user.removed) FSafeDomainList.erase(host);
  // A blank entry in the user file must not count as a host.
  FSafeDomainList.erase(std::string());
}

THTTPSRules& THTTPSRules::GetInstance() {
  static THTTPSRules instance;
  return instance;
}

bool THTTPSRules::Contains(std::string_view domain) const {
  std::shared_lock lock(FLock);
  return FSafeDomainList.contains(domain);
}

bool THTTPSRules::IsHostTrusted(std::string_view HostName) {
  std::string host = NormalizeHost(HostName);
  if (host.empty()) return false;
  // Cuts a port off, "bank.example:443" to "bank.example", so that all ports of a host share one
  // cache entry.
  if (const std::size_t port = host.find(':'); port != std::string::npos && port > 0) {
    host.resize(port);
  }
  std::uint64_t generation = 0;
  {
    std::shared_lock lock(FCacheLock);
    if (const auto cached = FCache.find(host); cached != FCache.end()) return cached->second;
    // Read under the same lock as the miss, so a Modify that empties the cache from here on shows
    // up as a different number below.
    generation = cacheGeneration_;
  }
  const bool trusted = IsListed(host);
  std::unique_lock lock(FCacheLock);
  // An answer worked out while Modify changed the set may be stale: not remembered.
  if (generation != cacheGeneration_) return trusted;
  // Checked before inserting, so the cache can reach 10001 entries; the next new host then empties
  // it and starts again with one.
  if (FCache.size() > kMaxCachedHosts) FCache.clear();
  // When another thread has stored the same host meanwhile, emplace keeps that entry.
  FCache.emplace(std::move(host), trusted);
  return trusted;
}

bool THTTPSRules::IsListed(std::string_view host) const {
  std::shared_lock lock(FLock);
  if (FSafeDomainList.contains(host)) return true;
  return AnyParentDomain(
      host, [this](const std::string& parent) { return FSafeDomainList.contains(parent); });
}

void THTTPSRules::Modify(std::string_view domain, bool IsAdd, bool SaveToJson) {
  std::string host = InvariantLowerCase(domain);
  DropWwwPrefix(host);
  {
    std::unique_lock lock(FLock);
    if (IsAdd) {
      FSafeDomainList.insert(host);
    } else {
      FSafeDomainList.erase(host);
    }
  }
  {
    // The set has to change before the cache is emptied. In the reverse order a query could work
    // out an answer from the old set after the generation was raised, and that stale answer would
    // be remembered.
    std::unique_lock lock(FCacheLock);
    FCache.clear();
    ++cacheGeneration_;
  }
  if (!SaveToJson) return;
  std::optional<std::string> failure;
  {
    // Held from reading the record to writing it, so two simultaneous changes cannot overwrite
    // each other's entry.
    std::lock_guard file(userFileLock_);
    // A record that could not be saved holds the latest changes: the file lacks them.
    THTTPSUserRules rules = unsaved_ ? *unsaved_ : ReadUserRules();
    // A change first cancels its opposite. Removing "bank.example" appends it to "removed"; adding
    // it again takes it out of there and leaves "added" alone, so the file is back where it began.
    std::vector<std::string>& undone = IsAdd ? rules.removed : rules.added;
    std::vector<std::string>& recorded = IsAdd ? rules.added : rules.removed;
    if (const auto entry = std::find(undone.begin(), undone.end(), host); entry != undone.end()) {
      undone.erase(entry);
    } else {
      recorded.push_back(std::move(host));
    }
    failure = WriteUserRules(rules);
  }
  // Outside the file lock, because the retry callback, SaveUnsaved, takes the same mutex.
  ReportSave(failure);
}

void THTTPSRules::SaveUnsaved() {
  std::optional<std::string> failure;
  {
    std::lock_guard file(userFileLock_);
    // Passes a copy, since WriteUserRules assigns or resets unsaved_ while still using its
    // argument. With nothing unsaved, because a later Modify has already written the record, no
    // failure is set and the save is reported as done.
    if (unsaved_) failure = WriteUserRules(THTTPSUserRules(*unsaved_));
  }
  ReportSave(failure);
}

void THTTPSRules::ReportSave(const std::optional<std::string>& failure) {
  if (saveRetry_ == nullptr || userFile_.empty()) return;
  if (failure) {
    saveRetry_->Failed(userFile_, *failure, [this] { SaveUnsaved(); });
  } else {
    saveRetry_->Saved(userFile_);
  }
}

std::vector<std::string> THTTPSRules::FilterRulesByTerm(std::string_view SearchTerm) const {
  const bool all = TStringUtils::Trim(SearchTerm).empty();
  const std::string term = InvariantLowerCase(SearchTerm);
  std::vector<std::string> hosts;
  std::shared_lock lock(FLock);
  for (const std::string& host : FSafeDomainList) {
    if (all || InvariantLowerCase(host).find(term) != std::string::npos) hosts.push_back(host);
  }
  return hosts;
}

THTTPSRules::THTTPSUserRules THTTPSRules::ReadUserRules() {
  THTTPSUserRules rules;
  if (userFile_.empty()) return rules;
  const std::optional<nlohmann::ordered_json> file = ReadUserJsonFile(userFile_, *log_, kHttpsTag);
  if (!file) return rules;
  // One wrong member rejects the whole file: it is set aside and the user's changes count as
  // empty, not as half read.
  if (!file->is_object() || !ReadHostArray(*file, "added", rules.added) ||
      !ReadHostArray(*file, "removed", rules.removed)) {
    SetAsideCorruptFile(userFile_, "not an object of \"added\" and \"removed\" host lists", *log_,
                        kHttpsTag);
    return {};
  }
  return rules;
}

std::optional<std::string> THTTPSRules::WriteUserRules(const THTTPSUserRules& rules) {
  // Without a file path nothing is stored and no failure is answered; ReportSave stays silent in
  // that case too.
  if (userFile_.empty()) return std::nullopt;
  const nlohmann::ordered_json file = {{"added", rules.added}, {"removed", rules.removed}};
  std::optional<std::string> failure =
      WriteUserJsonFile(userFile_, file, TJsonLayout::Compact, *log_, kHttpsTag);
  if (failure) {
    unsaved_ = rules;
  } else {
    unsaved_.reset();
  }
  return failure;
}

}  // namespace veq
