#pragma once
// Blocked items per page domain, so that the in-page script can show how many items were blocked
// on its page. Shared by every filtering thread and the local server; each operation takes the
// exclusive lock and swallows its own errors, leaving the counter as it was.

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veq {

// The key a page's blocks count under, from an address of the page (its own, or its requests'
// Referer or Origin): the host as rules spell it, without port and a leading "www.", as the
// page's manager names its site from location.hostname. Empty when the address has no host.
std::string BlockCounterSite(std::string_view pageUrl);

class IFilterBlockCounter {
 public:
  virtual ~IFilterBlockCounter() = default;
  virtual void Add(const std::string& key, std::int32_t count) = 0;
  // A page of the program `client` starts loading: its count starts again from 0.
  virtual void StartPage(const std::string& key, const std::string& client) = 0;
  // Adds to `key`; a request that named no page (Firefox sends no Referer to the hosts it knows
  // as trackers) counts for the page its program started last.
  virtual void AddFor(const std::string& key, const std::string& client, std::int32_t count) = 0;
  // The key's count, 0 when absent; with `remove` an existing key is forgotten.
  virtual std::int32_t Get(const std::string& key, bool remove) = 0;
};

using IFilterBlockCounterPtr = std::shared_ptr<IFilterBlockCounter>;

class TFilterBlockCounter final : public IFilterBlockCounter {
 public:
  // More keys than this and the next Add starts again from an empty table: counts are never aged
  // otherwise, so this bounds the memory of a long session.
  static constexpr std::size_t kMaxKeys = 500;

  void Add(const std::string& key, std::int32_t count) override;
  void StartPage(const std::string& key, const std::string& client) override;
  void AddFor(const std::string& key, const std::string& client, std::int32_t count) override;
  std::int32_t Get(const std::string& key, bool remove) override;

 private:
  void AddLocked(const std::string& key, std::int32_t count);

  std::shared_mutex lock_;
  std::unordered_map<std::string, std::int32_t> counts_;
  // Each program's last page, bounded as the counts are.
  std::unordered_map<std::string, std::string> pages_;
};

}  // namespace veq
