#include "http/filtering/filter_block_counter.h"

#include <mutex>

namespace veq {

void TFilterBlockCounter::Add(const std::string& key, std::int32_t count) {
  try {
    std::unique_lock lock(lock_);
    if (counts_.size() > kMaxKeys) counts_.clear();
    counts_[key] += count;
  } catch (...) {
  }
}

void TFilterBlockCounter::Remove(const std::string& key) {
  try {
    std::unique_lock lock(lock_);
    counts_.erase(key);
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
