#pragma once
// A storage index held by a lookup table, with the network rule it yields once a lookup has
// fetched it. The first lookup that reaches the index asks the storage (which parses and caches
// the line); later lookups read the rule from the slot without the storage's lock.

#include <atomic>
#include <deque>
#include <mutex>

#include "engine/storage/rule_storage.h"

namespace veq {

class TRuleSlot {
 public:
  explicit TRuleSlot(int storageIndex) : storageIndex_(storageIndex) {}
  // Copies keep what the slot has fetched; a table copies slots only on its build thread or
  // into a bucket array that no reader sees yet.
  TRuleSlot(const TRuleSlot& other) : storageIndex_(other.storageIndex_) { *this = other; }
  TRuleSlot& operator=(const TRuleSlot& other) {
    storageIndex_ = other.storageIndex_;
    dropped_.store(other.Dropped(), std::memory_order_relaxed);
    const INetworkRule* raw = other.raw_.load(std::memory_order_acquire);
    rule_.store(other.rule_.load(std::memory_order_acquire), std::memory_order_release);
    raw_.store(raw, std::memory_order_release);
    return *this;
  }

  int StorageIndex() const { return storageIndex_; }
  // Whether a lookup has found that the index yields no rule and left it for good.
  bool Dropped() const { return dropped_.load(std::memory_order_relaxed); }
  void Drop() const { dropped_.store(true, std::memory_order_relaxed); }

 private:
  friend class TRuleFetcher;

  int storageIndex_;
  mutable std::atomic<bool> dropped_{false};
  mutable std::atomic<const INetworkRulePtr*> rule_{nullptr};
  // The rule itself, published after `rule_`: a candidate is tested without reading the kept
  // pointer, which lies elsewhere in memory.
  mutable std::atomic<const INetworkRule*> raw_{nullptr};
};

// Fills slots from the storage and keeps the rules they point to for as long as it lives.
class TRuleFetcher {
 public:
  explicit TRuleFetcher(IRuleStoragePtr storage) : storage_(std::move(storage)) {}

  // The rule at the slot's index; null when the line yields no network rule or the retrieval
  // raises. Such an answer is not kept: the storage decides again at the next lookup.
  const INetworkRule* Fetch(const TRuleSlot& slot) const {
    const INetworkRule* rule = slot.raw_.load(std::memory_order_acquire);
    return rule != nullptr ? rule : FetchFromStorage(slot);
  }
  // The shared rule of a slot that Fetch has answered with a rule.
  static const INetworkRulePtr& Kept(const TRuleSlot& slot) {
    return *slot.rule_.load(std::memory_order_acquire);
  }

 private:
  const INetworkRule* FetchFromStorage(const TRuleSlot& slot) const;

  IRuleStoragePtr storage_;
  mutable std::mutex keptLock_;
  mutable std::deque<INetworkRulePtr> kept_;  // a deque never moves what it holds
};

}  // namespace veq
