#pragma once
// A storage index held by a lookup table, with the network rule it yields once a lookup has
// fetched it. The first lookup that reaches the index asks the storage (which parses and caches
// the line); later lookups read the rule from the slot without the storage's lock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "engine/storage/rule_storage.h"
#include "rules/url/request_type.h"

namespace veq {

class TRuleSlot {
 public:
  explicit TRuleSlot(int storageIndex) : storageIndex_(storageIndex) {}
  // Copies keep what the slot has fetched; a table copies slots only on its build thread or
  // into a bucket array that no reader sees yet.
  TRuleSlot(const TRuleSlot& other) : storageIndex_(other.storageIndex_) { *this = other; }
  TRuleSlot& operator=(const TRuleSlot& other) {
    storageIndex_ = other.storageIndex_;
    gate_.store(other.gate_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    const INetworkRule* raw = other.raw_.load(std::memory_order_acquire);
    rule_.store(other.rule_.load(std::memory_order_acquire), std::memory_order_release);
    raw_.store(raw, std::memory_order_release);
    return *this;
  }

  int StorageIndex() const { return storageIndex_; }
  // Whether a lookup has found that the index yields no rule and left it for good.
  bool Dropped() const { return (gate_.load(std::memory_order_relaxed) & kDropped) != 0; }
  void Drop() const { gate_.fetch_or(kDropped, std::memory_order_relaxed); }

  // The bit of a request type in MayMatch's `typeBit`.
  static std::uint32_t TypeBit(TRequestType type) { return 1U << static_cast<int>(type); }
  // False when the fetched rule's type and party options refuse such a request, which its Match
  // would answer without a match; tested here, the rule itself (elsewhere in memory) is not
  // read. True until a lookup has fetched the rule.
  bool MayMatch(std::uint32_t typeBit, bool thirdParty) const {
    const std::uint32_t gate = gate_.load(std::memory_order_relaxed);
    if ((gate & kKnown) == 0) return true;
    return (gate & typeBit) != 0 && (gate & (thirdParty ? kFirstPartyOnly : kThirdPartyOnly)) == 0;
  }

 private:
  friend class TRuleFetcher;

  // `gate_`: the request types the rule takes in the low 16 bits, then these.
  static constexpr std::uint32_t kThirdPartyOnly = 1U << 16;
  static constexpr std::uint32_t kFirstPartyOnly = 1U << 17;
  static constexpr std::uint32_t kKnown = 1U << 18;
  static constexpr std::uint32_t kDropped = 1U << 19;

  int storageIndex_;
  mutable std::atomic<std::uint32_t> gate_{0};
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
  static std::uint32_t GateOf(const INetworkRule& rule);

  IRuleStoragePtr storage_;
  mutable std::mutex keptLock_;
  mutable std::deque<INetworkRulePtr> kept_;  // a deque never moves what it holds
};

}  // namespace veq
