#include "engine/lookup/index_buckets.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <utility>

#include "foundation/system/prefault.h"
#include "rules/url/domain_utils.h"

namespace veq {

namespace {

// A bucket's key is the upper half of the text's THostTails key, its best mixed bits. 0 marks a
// free entry; a text that hashes to it shares the bucket of 1, which costs only a candidate more
// (every candidate is matched in full).
std::uint32_t BucketKey(std::uint64_t hostKey) {
  const auto key = static_cast<std::uint32_t>(hostKey >> 32);
  return key != 0 ? key : 1;
}

// Buckets this large are worth a request's grams (TUrlGrams) to skip their rules' reads.
constexpr std::uint32_t kGramBucketSize = 4;

// The levels a lookup asks the memory for at once; a host has rarely more.
constexpr std::size_t kLevelBatch = 8;

// The keys are hashes already, but similar texts give close ones: spread them over the array.
std::size_t SlotOf(std::uint32_t key, int shift) {
  return static_cast<std::size_t>((key * 0x9E3779B1U) >> shift);
}

// The filter has kFilterBitsPerEntry times as many bits as the array has entries; a key sets
// two bits of one word, which answers as well as one bit of a filter twice as large.
constexpr int kFilterShift = 2;
constexpr std::size_t kFilterBitsPerEntry = std::size_t{1} << kFilterShift;

std::size_t FilterWordOf(std::uint32_t key, int shift) {
  return static_cast<std::size_t>(std::uint64_t{key * 0x85EBCA6BU} >> (shift + 6 - kFilterShift));
}

std::uint64_t FilterBitsOf(std::uint32_t key) {
  const std::uint32_t mixed = key * 0xC2B2AE35U;
  return (std::uint64_t{1} << (mixed >> 26)) | (std::uint64_t{1} << ((mixed >> 20) & 63));
}

}  // namespace

const TIndexBuckets::TEntry* TIndexBuckets::Find(std::uint32_t key) const {
  if (!laidOut_.load(std::memory_order_acquire)) LayOut();
  return FindLaidOut(key);
}

inline bool TIndexBuckets::InFilter(std::uint32_t key) const {
  const std::uint64_t bits = FilterBitsOf(key);
  return (filter_[FilterWordOf(key, shift_)] & bits) == bits;
}

inline const TIndexBuckets::TEntry* TIndexBuckets::Probe(std::uint32_t key) const {
  const std::size_t mask = entries_.size() - 1;
  for (std::size_t at = SlotOf(key, shift_);; at = (at + 1) & mask) {
    const TEntry& entry = entries_[at];
    if (entry.Key == key) return &entry;
    if (entry.Key == 0) return nullptr;
  }
}

const TIndexBuckets::TEntry* TIndexBuckets::FindLaidOut(std::uint32_t key) const {
  if (entries_.empty() || !InFilter(key)) return nullptr;
  return Probe(key);
}

void TIndexBuckets::SetFilterBit(std::uint32_t key) const {
  filter_[FilterWordOf(key, shift_)] |= FilterBitsOf(key);
}

void TIndexBuckets::Reserve(std::size_t keys) const {
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, keys * 2));
  if (size <= entries_.size()) return;
  TPrefaultedVector<TEntry> old = std::exchange(entries_, TPrefaultedVector<TEntry>(size));
  shift_ = 32 - std::countr_zero(size);
  filter_ = TPrefaultedVector<std::uint64_t>(size * kFilterBitsPerEntry / 64, 0);
  for (const TEntry& entry : old) {
    if (entry.Key != 0) Insert(entry.Key) = entry;
  }
}

void TIndexBuckets::LayOut() const {
  std::lock_guard lock(layoutLock_);
  if (laidOut_.load(std::memory_order_relaxed)) return;
  const std::size_t used = static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const TEntry& e) { return e.Key != 0; }));
  // At most one new key per index added.
  Reserve(used + pending_.size());
  // A layout after lookups keeps each bucket's earlier run ahead of its new slots.
  std::vector<std::uint32_t> kept;
  if (!slots_.empty()) {
    kept.assign(entries_.size(), 0);
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      if (entries_[at].Key == 0) continue;
      std::size_t slot = entries_[at].First();
      do ++kept[at];
      while (!slots_[slot++].EndsRun());
    }
  }
  // Each bucket's new indexes are counted, and each pending index keeps its bucket's place in
  // the key it no longer needs; then each bucket gets its run, filled in the order of adding,
  // `added` from there counting the slots each run holds.
  std::vector<std::uint32_t> added(entries_.size(), 0);
  for (TPending& pending : pending_) {
    const auto at = static_cast<std::uint32_t>(&Insert(pending.Key) - entries_.data());
    ++added[at];
    pending.Key = at;
  }
  TPrefaultedVector<TRuleSlot> slots(slots_.size() + pending_.size(), TRuleSlot(0));
  std::size_t next = 0;
  for (std::size_t at = 0; at < entries_.size(); ++at) {
    TEntry& bucket = entries_[at];
    const std::uint32_t earlier = kept.empty() ? 0 : kept[at];
    const std::uint32_t size = earlier + added[at];
    if (size == 0) continue;
    std::copy_n(slots_.begin() + static_cast<std::ptrdiff_t>(bucket.First()), earlier,
                slots.begin() + static_cast<std::ptrdiff_t>(next));
    if (earlier != 0) slots[next + earlier - 1].SetEndsRun(false);
    bucket.Run = static_cast<std::uint32_t>(next << 1) | (size >= kGramBucketSize ? 1 : 0);
    added[at] = earlier;
    next += size;
  }
  for (const TPending& pending : pending_) {
    slots[entries_[pending.Key].First() + added[pending.Key]++] = TRuleSlot(pending.StorageIndex);
  }
  // The runs lie in the order of their entries: each ends where the next begins.
  for (const TEntry& bucket : entries_) {
    if (bucket.Key != 0 && bucket.First() != 0) slots[bucket.First() - 1].SetEndsRun(true);
  }
  if (!slots.empty()) slots.back().SetEndsRun(true);
  // Readers wait for the layout.
  slots_ = std::move(slots);
  pending_ = {};
  laidOut_.store(true, std::memory_order_release);
}

TIndexBuckets::TEntry& TIndexBuckets::Insert(std::uint32_t key) const {
  if (const TEntry* found = FindLaidOut(key)) return const_cast<TEntry&>(*found);
  const std::size_t mask = entries_.size() - 1;
  std::size_t at = SlotOf(key, shift_);
  while (entries_[at].Key != 0) at = (at + 1) & mask;
  TEntry& entry = entries_[at];
  SetFilterBit(key);
  entry.Key = key;
  return entry;
}

void TIndexBuckets::Add(std::string_view text, int storageIndex) {
  if (pending_.size() == pending_.capacity()) {
    // Doubled as push_back would, in storage made resident at once: a list set adds a hundred
    // thousand indexes to one table, and each fresh page would otherwise fault on its own.
    std::vector<TPending> grown;
    grown.reserve(std::max<std::size_t>(1024, pending_.capacity() * 2));
    PrefaultForWrite(grown.data(), grown.capacity() * sizeof(TPending));
    grown.assign(pending_.begin(), pending_.end());
    pending_ = std::move(grown);
  }
  pending_.push_back({BucketKey(THostTails::KeyOfAsciiLowerCase(text)), storageIndex});
  laidOut_.store(false, std::memory_order_relaxed);
}

void TIndexBuckets::Resolve(std::span<const std::uint64_t> hostKeys, const IRequest& request,
                            TNetworkRules& result) const {
  if (!laidOut_.load(std::memory_order_acquire)) LayOut();
  if (entries_.empty()) return;
  // Made for the first large bucket: a host with many rules has mostly «||host/path» rules,
  // whose paths the URL's grams refuse without reading the rules.
  std::optional<TUrlGrams> grams;
  // Each level's filter word and home entry, then the first slots of the buckets found, are
  // asked for together: their misses overlap instead of queueing. The entries of levels that
  // the filter then refuses are read for nothing, but a read in flight costs no wait.
  std::uint32_t keys[kLevelBatch];
  const TEntry* found[kLevelBatch];
  for (std::size_t from = 0; from < hostKeys.size(); from += kLevelBatch) {
    const std::size_t count = std::min(kLevelBatch, hostKeys.size() - from);
    for (std::size_t i = 0; i < count; ++i) {
      keys[i] = BucketKey(hostKeys[from + i]);
      __builtin_prefetch(&filter_[FilterWordOf(keys[i], shift_)]);
      __builtin_prefetch(&entries_[SlotOf(keys[i], shift_)]);
    }
    std::size_t runs = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!InFilter(keys[i])) continue;
      const TEntry* entry = Probe(keys[i]);
      if (entry == nullptr) continue;
      __builtin_prefetch(&slots_[entry->First()]);
      found[runs++] = entry;
    }
    for (std::size_t i = 0; i < runs; ++i) {
      ResolveRun(*found[i], request, grams, result);
    }
  }
}

void TIndexBuckets::ResolveRun(const TEntry& entry, const IRequest& request,
                               std::optional<TUrlGrams>& grams, TNetworkRules& result) const {
  // Asked here, as most lookups find no bucket.
  const std::uint32_t typeBit = TRuleSlot::TypeBit(request.GetRequestType());
  const bool thirdParty = request.IsThirdParty();
  const bool large = entry.Large();
  if (large && !grams) grams.emplace(request.GetUrlLowercase());
  const TRuleSlot* slot = &slots_[entry.First()];
  do {
    // A dropped slot never learns a gate, so the gate refuses only fetched rules.
    if (!slot->MayMatch(typeBit, thirdParty) || slot->Dropped()) continue;
    if (large && !slot->MayHold(*grams)) continue;
    const INetworkRule* rule = fetcher_.Fetch(*slot);
    if (rule == nullptr) {
      slot->Drop();
      continue;
    }
    if (rule->Match(request, true)) result.push_back(TRuleFetcher::Kept(*slot));
  } while (!(slot++)->EndsRun());
}

std::vector<int> TIndexBuckets::IndexesOf(std::string_view host) const {
  std::vector<int> indexes;
  const TEntry* entry = Find(BucketKey(THostTails::KeyOf(host)));
  if (entry == nullptr) return indexes;
  const TRuleSlot* slot = &slots_[entry->First()];
  do {
    if (!slot->Dropped()) indexes.push_back(slot->StorageIndex());
  } while (!(slot++)->EndsRun());
  return indexes;
}

}  // namespace veq
