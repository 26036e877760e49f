#pragma once
// A bounded map that keeps the most recently stored entries and evicts the least recently
// stored one when full. Reads do not count as use, so a hit only takes the shared lock. The
// slots are allocated once; the used ones form a list from the newest to the oldest, the free
// ones a list of their own.
//
// Safe for any number of threads: lookups share the lock, Update and Clear hold it alone.

#include <cassert>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace veq {

template <typename K, typename V>
class TDHPCache {
 public:
  // Raises std::invalid_argument for a capacity below 1.
  explicit TDHPCache(int numElements) : keys_(CheckedCapacity(numElements)) {
    cache_.reserve(keys_.size());
    PrepareSlots();
  }

  TDHPCache(const TDHPCache&) = delete;
  TDHPCache& operator=(const TDHPCache&) = delete;

  bool TryGetValue(const K& key, V& value) const {
    std::shared_lock lock(lock_);
    const auto found = cache_.find(key);
    if (found == cache_.end()) return false;
    value = keys_[static_cast<std::size_t>(found->second)].Value;
    return true;
  }

  // Stores or replaces; the entry becomes the newest either way.
  void Update(const K& key, V value) {
    std::unique_lock lock(lock_);
    if (const auto found = cache_.find(key); found != cache_.end()) {
      const int slot = found->second;
      Slot(slot).Value = std::move(value);
      Unlink(slot);
      LinkAtHead(slot);
      return;
    }
    // A full cache moves the oldest entry's map node to the new key: storing allocates nothing.
    typename TMap::node_type node;
    const int slot = freeList_ == -1 ? RemoveOldest(node) : GetFree();
    LinkAtHead(slot);
    Slot(slot).Key = key;
    Slot(slot).Value = std::move(value);
    if (node) {
      node.key() = key;
      node.mapped() = slot;
      cache_.insert(std::move(node));
    } else {
      cache_.emplace(key, slot);
    }
  }

  void Clear() {
    std::unique_lock lock(lock_);
    cache_.clear();
    for (TListElement& element : keys_) {
      element.Key = K();
      element.Value = V();
    }
    PrepareSlots();
  }

 private:
  using TMap = std::unordered_map<K, int>;

  struct TListElement {
    int Next = -1;  // the next older slot
    int Prev = -1;  // the next newer slot
    K Key{};
    V Value{};
  };

  static std::size_t CheckedCapacity(int numElements) {
    if (numElements < 1) throw std::invalid_argument("TDHPCache needs at least one element");
    return static_cast<std::size_t>(numElements);
  }

  TListElement& Slot(int slot) { return keys_[static_cast<std::size_t>(slot)]; }

  void PrepareSlots() {
    const int n = static_cast<int>(keys_.size());
    for (int i = 0; i < n; ++i) {
      Slot(i).Next = i + 1 < n ? i + 1 : -1;
      Slot(i).Prev = i - 1;
    }
    head_ = -1;
    tail_ = -1;
    freeList_ = 0;
  }

  void LinkAtHead(int slot) {
    Slot(slot).Next = head_;
    Slot(slot).Prev = -1;
    if (head_ >= 0) Slot(head_).Prev = slot;
    head_ = slot;
    if (tail_ < 0) tail_ = slot;
  }

  void Unlink(int slot) {
    const int next = Slot(slot).Next;
    const int prev = Slot(slot).Prev;
    if (next == -1) {
      assert(tail_ == slot);
      tail_ = prev;
    } else {
      Slot(next).Prev = prev;
    }
    if (prev == -1) {
      assert(head_ == slot);
      head_ = next;
    } else {
      Slot(prev).Next = next;
    }
  }

  // The oldest slot, taken out of the list, and its map node; the caller overwrites key and
  // value.
  int RemoveOldest(typename TMap::node_type& node) {
    if (tail_ == -1) throw std::logic_error("TDHPCache<K, V>.RemoveOldest: List is empty!");
    const int slot = tail_;
    Unlink(slot);
    node = cache_.extract(Slot(slot).Key);
    return slot;
  }

  int GetFree() {
    if (freeList_ == -1) throw std::logic_error("TDHPCache<K, V>.GetFree: Free list is empty!");
    const int slot = freeList_;
    freeList_ = Slot(slot).Next;
    return slot;
  }

  mutable std::shared_mutex lock_;
  TMap cache_;
  int freeList_ = -1;
  int head_ = -1;
  std::vector<TListElement> keys_;
  int tail_ = -1;
};

}  // namespace veq
