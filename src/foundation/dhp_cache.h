#pragma once
// A bounded map that keeps the most recently stored entries and evicts the least recently
// stored one when full. Reads do not count as use, so a hit only takes the shared lock. The
// slots are allocated once; the used ones form a list from the newest to the oldest, the free
// ones a list of their own. Keys find their slots through an open-addressed index of slot
// numbers (linear probing, at most a quarter full), which allocates nothing after the
// constructor.
//
// Safe for any number of threads: lookups share the lock, Update and Clear hold it alone. A slot
// keeps its key's buffer for the next key (no allocation once it has grown), unless the buffer
// is far larger than the next key needs.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace veq {

template <typename K, typename V, typename THash = std::hash<K>>
class TDHPCache {
 public:
  // Raises std::invalid_argument for a capacity below 1.
  explicit TDHPCache(int numElements)
      : index_(IndexSize(CheckedCapacity(numElements))), keys_(CheckedCapacity(numElements)) {
    PrepareSlots();
  }

  TDHPCache(const TDHPCache&) = delete;
  TDHPCache& operator=(const TDHPCache&) = delete;

  static std::size_t HashOf(const K& key) { return THash{}(key); }

  bool TryGetValue(const K& key, V& value) const { return TryGetValue(key, HashOf(key), value); }
  // With the key's HashOf, for a caller that looks up and then stores the same key.
  bool TryGetValue(const K& key, std::size_t hash, V& value) const {
    std::shared_lock lock(lock_);
    const int slot = index_[Find(key, hash)].Slot;
    if (slot == -1) return false;
    value = keys_[static_cast<std::size_t>(slot)].Value;
    return true;
  }

  // Stores or replaces; the entry becomes the newest either way. Answers the value it displaced
  // (replaced or evicted; V() for none), so that the caller releases it after the lock.
  V Update(const K& key, V value) { return Update(key, HashOf(key), std::move(value)); }
  V Update(const K& key, std::size_t hash, V value) {
    std::unique_lock lock(lock_);
    if (const int found = index_[Find(key, hash)].Slot; found != -1) {
      std::swap(Slot(found).Value, value);
      Unlink(found);
      LinkAtHead(found);
      return value;
    }
    const int slot = freeList_ == -1 ? RemoveOldest() : GetFree();
    LinkAtHead(slot);
    AssignKey(Slot(slot).Key, key);
    Slot(slot).Hash = hash;
    std::swap(Slot(slot).Value, value);
    // Found again: removing the oldest may have shifted the position the key would take.
    index_[Find(key, hash)] = {static_cast<std::uint32_t>(hash), slot};
    return value;
  }

  void Clear() {
    std::unique_lock lock(lock_);
    std::fill(index_.begin(), index_.end(), TIndexEntry());
    for (TListElement& element : keys_) {
      element.Key = K();
      element.Value = V();
    }
    PrepareSlots();
  }

 private:
  // A position of the index: the slot number, -1 for an empty position, and the low bits of its
  // key's hash, so that probing reads no slot but the one whose key it compares.
  struct TIndexEntry {
    std::uint32_t Tag = 0;
    int Slot = -1;
  };

  struct TListElement {
    int Next = -1;  // the next older slot
    int Prev = -1;  // the next newer slot
    K Key{};
    std::size_t Hash = 0;  // of Key
    V Value{};
  };

  static std::size_t CheckedCapacity(int numElements) {
    if (numElements < 1) throw std::invalid_argument("TDHPCache needs at least one element");
    return static_cast<std::size_t>(numElements);
  }

  // A power of two at least four times the capacity: a miss probes three times (lookup, store,
  // store after the eviction), so short runs pay for the larger index.
  static std::size_t IndexSize(std::size_t capacity) {
    std::size_t size = 2;
    while (size < 4 * capacity) size *= 2;
    return size;
  }

  // The index position that holds the key's slot, or the empty position where it would go.
  std::size_t Find(const K& key, std::size_t hash) const {
    const std::size_t mask = index_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const TIndexEntry entry = index_[at];
      if (entry.Slot == -1) return at;
      if (entry.Tag == static_cast<std::uint32_t>(hash) &&
          keys_[static_cast<std::size_t>(entry.Slot)].Key == key) {
        return at;
      }
    }
  }

  // Empties the slot's index position and moves later entries of its probe run back, so that
  // every key stays reachable from its home position without gaps.
  void RemoveFromIndex(int slot) {
    const std::size_t mask = index_.size() - 1;
    std::size_t hole = Slot(slot).Hash & mask;
    while (index_[hole].Slot != slot) hole = (hole + 1) & mask;
    for (std::size_t at = (hole + 1) & mask; index_[at].Slot != -1; at = (at + 1) & mask) {
      const std::size_t home = index_[at].Tag & mask;
      // The entry stays when its home lies cyclically in (hole, at].
      if (((at - home) & mask) < ((at - hole) & mask)) continue;
      index_[hole] = index_[at];
      hole = at;
    }
    index_[hole] = TIndexEntry();
  }

  TListElement& Slot(int slot) { return keys_[static_cast<std::size_t>(slot)]; }

  // A key with a buffer (a string) reuses the slot's, unless one long key has left it far larger
  // than this key needs.
  static void AssignKey(K& slotKey, const K& key) {
    slotKey = key;
    if constexpr (requires { slotKey.capacity(); }) {
      constexpr std::size_t kKeptCapacity = 4096;
      if (slotKey.capacity() > kKeptCapacity && slotKey.capacity() > 2 * key.size()) {
        slotKey.shrink_to_fit();
      }
    }
  }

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

  // The oldest slot, taken out of the list and the index; the caller overwrites key and value.
  int RemoveOldest() {
    if (tail_ == -1) throw std::logic_error("TDHPCache<K, V>.RemoveOldest: List is empty!");
    const int slot = tail_;
    Unlink(slot);
    RemoveFromIndex(slot);
    return slot;
  }

  int GetFree() {
    if (freeList_ == -1) throw std::logic_error("TDHPCache<K, V>.GetFree: Free list is empty!");
    const int slot = freeList_;
    freeList_ = Slot(slot).Next;
    return slot;
  }

  mutable std::shared_mutex lock_;
  std::vector<TIndexEntry> index_;
  int freeList_ = -1;
  int head_ = -1;
  std::vector<TListElement> keys_;
  int tail_ = -1;
};

}  // namespace veq
