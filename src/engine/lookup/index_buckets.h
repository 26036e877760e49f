#pragma once
// Buckets of storage indexes keyed by the hash of a lower-cased host or domain, shared by the
// hostname and domains tables. The keys sit in one open-addressed array behind a bit filter, so
// a lookup that finds nothing (most domain levels of most requests) usually reads one bit of a
// small array. The build only collects the keys; the first lookup lays them out once, in an
// array sized from their count, with every bucket a run of one slot array (counted, then filled:
// no sort and no allocation per key), so nothing is rehashed while a list set loads. Each entry
// holds where its run starts and its last slot ends it: an entry is 8 bytes, and the array of a
// full list set fits one huge page. Lookups read a bucket without a lock; an index whose line
// yields no rule is marked dropped in its slot.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/lookup/rule_slot.h"
#include "engine/storage/rule_storage.h"
#include "foundation/system/prefault.h"
#include "rules/matching_result.h"
#include "rules/url/request.h"

namespace veq {

class TIndexBuckets {
 public:
  explicit TIndexBuckets(IRuleStoragePtr storage) : fetcher_(std::move(storage)) {}

  // Build thread only, before the first lookup. The text is keyed lower-cased, as a request's
  // hosts are.
  void Add(std::string_view text, int storageIndex);
  // Appends the rules of the buckets of lower-case hosts, by their keys (THostTails), that match
  // the request, with the shortcut test; bucket by bucket in the order of the keys.
  void Resolve(std::span<const std::uint64_t> hostKeys, const IRequest& request,
               TNetworkRules& result) const;
  // The indexes now in the bucket of `host` (lower-case).
  std::vector<int> IndexesOf(std::string_view host) const;
  // Lays out what Add collected; the first lookup after an Add does it when nothing else has.
  void LayOut() const;

 private:
  // A bucket: its key (never 0, which marks a free entry) and its run of slots: the index of the
  // first slot above the large bit, set for runs worth a request's grams.
  struct TEntry {
    std::uint32_t Key = 0;
    std::uint32_t Run = 0;

    std::size_t First() const { return Run >> 1; }
    bool Large() const { return (Run & 1) != 0; }
  };

  struct TPending {
    std::uint32_t Key;
    int StorageIndex;
  };

  // The entry of the key, laying the buckets out first when a build has added since.
  const TEntry* Find(std::uint32_t key) const;
  const TEntry* FindLaidOut(std::uint32_t key) const;
  bool InFilter(std::uint32_t key) const;
  // The entry of a key that passed the filter, by a walk from its home.
  const TEntry* Probe(std::uint32_t key) const;
  // Appends the matching rules of one bucket's run.
  void ResolveRun(const TEntry& entry, const IRequest& request, std::optional<TUrlGrams>& grams,
                  TNetworkRules& result) const;
  TEntry& Insert(std::uint32_t key) const;
  // Makes the array at least twice as long as the keys it will hold.
  void Reserve(std::size_t keys) const;
  void SetFilterBit(std::uint32_t key) const;

  // What the build added, in order, until the first lookup lays it out.
  mutable std::vector<TPending> pending_;
  mutable std::mutex layoutLock_;
  mutable std::atomic<bool> laidOut_{true};
  mutable TPrefaultedVector<TEntry> entries_;  // a power of two long, at most half used
  mutable int shift_ = 32;
  // Two bits of one word per key, 4 bits for every entry (8 or more for every key): a clear bit
  // means no bucket. Most lookups end here, and at 4 bits the filter of a full list set stays in
  // the cache where a larger one does not.
  mutable TPrefaultedVector<std::uint64_t> filter_;
  mutable TPrefaultedVector<TRuleSlot> slots_;  // the runs of every bucket
  TRuleFetcher fetcher_;
};

}  // namespace veq
