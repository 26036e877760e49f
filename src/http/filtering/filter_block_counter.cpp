/*
 * Counts blocked items per page key and remembers the page each program started last. StartPage
 * drops the key's count and notes the page; AddFor then adds to the given key or, when that is
 * empty, to the noted page, and Get reads the sum.
 */
#include "http/filtering/filter_block_counter.h"

#include <mutex>

#include "rules/url/url_utils.h"

namespace veq {

std::string BlockCounterSite(std::string_view pageUrl) {
  return TURLUtils::RemoveWww(TURLUtils::CanonicalHost(TURLUtils::GetHost(pageUrl)));
}

void TFilterBlockCounter::AddLocked(const std::string& key, std::int32_t count) {
  // Checked before the insert: the table can reach 501 keys, and the next add, even to a known
  // key, empties it first.
  if (counts_.size() > kMaxKeys) counts_.clear();
  counts_[key] += count;
}

void TFilterBlockCounter::Add(const std::string& key, std::int32_t count) {
  try {
    std::unique_lock lock(lock_);
    AddLocked(key, count);
  } catch (...) {
  }
}

void TFilterBlockCounter::StartPage(const std::string& key, const std::string& client) {
  try {
    std::unique_lock lock(lock_);
    counts_.erase(key);
    if (pages_.size() > kMaxKeys) pages_.clear();
    pages_[client] = key;
  } catch (...) {
  }
}

void TFilterBlockCounter::AddFor(const std::string& key, const std::string& client,
                                 std::int32_t count) {
  try {
    std::unique_lock lock(lock_);
    if (!key.empty()) {
      AddLocked(key, count);
      return;
    }
    // A program without a noted page has nothing to count for, so its items are dropped.
    const auto page = pages_.find(client);
    if (page != pages_.end()) AddLocked(page->second, count);
  } catch (...) {
  }
}

std::int32_t TFilterBlockCounter::Get(const std::string& key, bool remove) {
  try {
    std::unique_lock lock(lock_);
    const auto found = counts_.find(key);
    if (found == counts_.end()) return 0;
    const std::int32_t count = found->second;
    if (remove) counts_.erase(found);
    return count;
  } catch (...) {
    return 0;
  }
}

}  // namespace veq
