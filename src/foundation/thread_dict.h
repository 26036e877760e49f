#pragma once
// A hash dictionary behind a reader/writer lock: many threads read at once, a writer gets it
// alone. Keys and values leave it only as copies taken under the lock; a caller that needs
// several operations in a row, or to walk the entries, locks the map itself with LockPointer or
// LockPointerRead and works on it until the guard goes out of scope. The lock is not
// re-entrant: while a thread holds a guard it must not call the dictionary's other operations.

#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"

namespace veq {

// The inner map, locked for as long as the guard lives. `Map` is const for a shared lock.
template <typename Map, typename Lock>
class TLockedDict {
 public:
  TLockedDict(Map& map, Lock lock) : map_(&map), lock_(std::move(lock)) {}
  Map& operator*() const { return *map_; }
  Map* operator->() const { return map_; }

 private:
  Map* map_;
  Lock lock_;
};

template <typename K, typename V>
class IThreadDictObj {
 public:
  using Map = std::unordered_map<K, V>;
  using WriteGuard = TLockedDict<Map, std::unique_lock<std::shared_mutex>>;
  using ReadGuard = TLockedDict<const Map, std::shared_lock<std::shared_mutex>>;

  virtual ~IThreadDictObj() = default;

  // The value of `key`; raises CustomVeqException when it is absent.
  virtual V GetItemValue(const K& key) const = 0;
  virtual std::vector<V> GetValues() const = 0;
  virtual std::vector<K> GetKeys() const = 0;
  // Raises CustomVeqException when the key exists.
  virtual void Add(const K& key, V value) = 0;
  // False, and no change, when the key exists.
  virtual bool TryAdd(const K& key, V value) = 0;
  // No error when the key is absent.
  virtual void Remove(const K& key) = 0;
  virtual void Clear() = 0;
  // Replaces the value of an existing key; raises CustomVeqException when it is absent.
  virtual void SetValue(const K& key, V value) = 0;
  virtual void AddOrSetValue(const K& key, V value) = 0;
  // `value` is reset to V{} first, so a miss never leaves a stale value behind.
  virtual bool TryGetValue(const K& key, V& value) const = 0;
  virtual bool ContainsKey(const K& key) const = 0;
  virtual bool ContainsValue(const V& value) const = 0;
  virtual std::size_t Count() const = 0;
  virtual Map ItemsCopy() const = 0;
  // Exclusive and shared access to the map itself; released when the guard is destroyed.
  virtual WriteGuard LockPointer() = 0;
  virtual ReadGuard LockPointerRead() const = 0;

  // The values in the map's internal order.
  std::vector<V> ToValuesArray() const { return GetValues(); }
};

template <typename K, typename V>
using IThreadDictObjPtr = std::shared_ptr<IThreadDictObj<K, V>>;

template <typename K, typename V>
class TThreadDictObj final : public IThreadDictObj<K, V> {
 public:
  using typename IThreadDictObj<K, V>::Map;
  using typename IThreadDictObj<K, V>::WriteGuard;
  using typename IThreadDictObj<K, V>::ReadGuard;

  explicit TThreadDictObj(std::size_t capacity = 0) { dict_.reserve(capacity); }

  V GetItemValue(const K& key) const override {
    std::shared_lock lock(lock_);
    const auto it = dict_.find(key);
    if (it == dict_.end()) throw CustomVeqException("Item not found");
    return it->second;
  }
  std::vector<V> GetValues() const override {
    std::shared_lock lock(lock_);
    std::vector<V> values;
    values.reserve(dict_.size());
    for (const auto& [key, value] : dict_) values.push_back(value);
    return values;
  }
  std::vector<K> GetKeys() const override {
    std::shared_lock lock(lock_);
    std::vector<K> keys;
    keys.reserve(dict_.size());
    for (const auto& [key, value] : dict_) keys.push_back(key);
    return keys;
  }
  void Add(const K& key, V value) override {
    std::unique_lock lock(lock_);
    if (!dict_.try_emplace(key, std::move(value)).second) {
      throw CustomVeqException("Duplicates not allowed");
    }
  }
  bool TryAdd(const K& key, V value) override {
    std::unique_lock lock(lock_);
    return dict_.try_emplace(key, std::move(value)).second;
  }
  void Remove(const K& key) override {
    std::unique_lock lock(lock_);
    dict_.erase(key);
  }
  void Clear() override {
    std::unique_lock lock(lock_);
    dict_.clear();
  }
  void SetValue(const K& key, V value) override {
    std::unique_lock lock(lock_);
    const auto it = dict_.find(key);
    if (it == dict_.end()) throw CustomVeqException("Item not found");
    it->second = std::move(value);
  }
  void AddOrSetValue(const K& key, V value) override {
    std::unique_lock lock(lock_);
    dict_.insert_or_assign(key, std::move(value));
  }
  bool TryGetValue(const K& key, V& value) const override {
    value = V{};
    std::shared_lock lock(lock_);
    const auto it = dict_.find(key);
    if (it == dict_.end()) return false;
    value = it->second;
    return true;
  }
  bool ContainsKey(const K& key) const override {
    std::shared_lock lock(lock_);
    return dict_.contains(key);
  }
  bool ContainsValue(const V& value) const override {
    std::shared_lock lock(lock_);
    for (const auto& entry : dict_) {
      if (entry.second == value) return true;
    }
    return false;
  }
  std::size_t Count() const override {
    std::shared_lock lock(lock_);
    return dict_.size();
  }
  Map ItemsCopy() const override {
    std::unique_lock lock(lock_);
    return dict_;
  }
  WriteGuard LockPointer() override { return WriteGuard(dict_, std::unique_lock(lock_)); }
  ReadGuard LockPointerRead() const override { return ReadGuard(dict_, std::shared_lock(lock_)); }

 private:
  mutable std::shared_mutex lock_;
  Map dict_;
};

}  // namespace veq
