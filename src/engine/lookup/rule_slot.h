#pragma once
// A storage index held by a lookup table, with the network rule it yields once a lookup has
// fetched it. The first lookup that reaches the index asks the storage (which parses and caches
// the line); later lookups read the rule from the slot without the storage's lock.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/storage/rule_storage.h"
#include "rules/url/request_type.h"

namespace veq {

// The runs of four code units of a request's lower-case URL, hashed into a set of bits: a rule
// whose shortcut ends with a run the URL lacks fails the shortcut test.
class TUrlGrams {
 public:
  explicit TUrlGrams(std::string_view url) {
    for (std::size_t at = 0; at + 4 <= url.size(); ++at) {
      const std::uint32_t gram = GramOf(url.data() + at);
      bits_[gram >> 6] |= std::uint64_t{1} << (gram & 63);
    }
  }

  bool Has(std::uint32_t gram) const { return ((bits_[gram >> 6] >> (gram & 63)) & 1) != 0; }
  // The hash of the four units at `units`, below kSize.
  static std::uint32_t GramOf(const char* units) {
    std::uint32_t word;
    std::memcpy(&word, units, sizeof(word));
    return (word * 0x9E3779B1U) >> (32 - kBits);
  }
  static constexpr int kBits = 11;

 private:
  std::uint64_t bits_[(1U << kBits) / 64] = {};
};

class TRuleSlot {
 public:
  explicit TRuleSlot(int storageIndex) : index_(static_cast<std::uint32_t>(storageIndex)) {}
  // Copies keep what the slot has fetched; a table copies slots only on its build thread or
  // into a bucket array that no reader sees yet.
  TRuleSlot(const TRuleSlot& other) : index_(other.index_) { *this = other; }
  TRuleSlot& operator=(const TRuleSlot& other) {
    index_ = other.index_;
    gate_.store(other.gate_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    raw_.store(other.raw_.load(std::memory_order_acquire), std::memory_order_release);
    return *this;
  }

  int StorageIndex() const { return static_cast<int>(index_ & ~kEndsRun); }
  // Whether the slot is the last of its run, for a table that keeps runs without their sizes.
  bool EndsRun() const { return (index_ & kEndsRun) != 0; }
  void SetEndsRun(bool ends) { index_ = ends ? index_ | kEndsRun : index_ & ~kEndsRun; }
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
  // False when the fetched rule's shortcut ends with a run of four units that the URL of these
  // grams lacks, which its shortcut test would refuse. True until a lookup has fetched the rule.
  bool MayHold(const TUrlGrams& grams) const {
    const std::uint32_t gate = gate_.load(std::memory_order_relaxed);
    return (gate & kHasGram) == 0 || grams.Has(gate >> kGramShift & kGramMask);
  }

 private:
  friend class TRuleFetcher;

  // `gate_`: the request types the rule takes in the low 16 bits, then these.
  static constexpr std::uint32_t kThirdPartyOnly = 1U << 16;
  static constexpr std::uint32_t kFirstPartyOnly = 1U << 17;
  static constexpr std::uint32_t kKnown = 1U << 18;
  static constexpr std::uint32_t kDropped = 1U << 19;
  // The gram of the shortcut's last four units, when it has four.
  static constexpr int kGramShift = 20;
  static constexpr std::uint32_t kGramMask = (1U << TUrlGrams::kBits) - 1;
  static constexpr std::uint32_t kHasGram = 1U << 31;
  static_assert(kGramShift + TUrlGrams::kBits <= 31);

  // The storage index (never negative), and the run's end in the top bit.
  static constexpr std::uint32_t kEndsRun = 1U << 31;

  std::uint32_t index_;
  mutable std::atomic<std::uint32_t> gate_{0};
  // The rule, kept by the fetcher: 16 bytes a slot, as a table holds a slot for every rule.
  mutable std::atomic<const INetworkRule*> raw_{nullptr};
};

static_assert(sizeof(TRuleSlot) == 16);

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
  static INetworkRulePtr Kept(const TRuleSlot& slot) {
    return slot.raw_.load(std::memory_order_acquire)->shared_from_this();
  }

 private:
  const INetworkRule* FetchFromStorage(const TRuleSlot& slot) const;
  static std::uint32_t GateOf(const INetworkRule& rule);

  IRuleStoragePtr storage_;
  mutable std::mutex keptLock_;
  mutable std::vector<INetworkRulePtr> kept_;
};

}  // namespace veq
