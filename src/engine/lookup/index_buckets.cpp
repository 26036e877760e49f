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

inline const TIndexBuckets::TEntry* TIndexBuckets::FindLaidOut(std::uint32_t key) const {
  if (entries_.empty()) return nullptr;
  const std::uint64_t bits = FilterBitsOf(key);
  if ((filter_[FilterWordOf(key, shift_)] & bits) != bits) return nullptr;
  const std::size_t mask = entries_.size() - 1;
  for (std::size_t at = SlotOf(key, shift_);; at = (at + 1) & mask) {
    const TEntry& entry = entries_[at];
    if (entry.Key == key) return &entry;
    if (entry.Key == 0) return nullptr;
  }
}

void TIndexBuckets::SetFilterBit(std::uint32_t key) const {
  filter_[FilterWordOf(key, shift_)] |= FilterBitsOf(key);
}

void TIndexBuckets::Reserve(std::size_t keys) const {
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, keys * 2));
  if (size <= entries_.size()) return;
  std::vector<TEntry> old = std::exchange(entries_, PrefaultedVector<TEntry>(size));
  shift_ = 32 - std::countr_zero(size);
  filter_ = PrefaultedVector<std::uint64_t>(size * kFilterBitsPerEntry / 64, 0);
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
  std::vector<std::uint32_t> earlier;
  if (!slots_.empty()) {
    earlier.reserve(entries_.size());
    for (const TEntry& entry : entries_) earlier.push_back(entry.Size);
  }
  // Each bucket's Size counts its slots, and each pending index keeps its bucket's place in
  // the key it no longer needs; then each bucket gets its run, filled in the order of adding.
  for (TPending& pending : pending_) {
    TEntry& entry = Insert(pending.Key);
    ++entry.Size;
    pending.Key = static_cast<std::uint32_t>(&entry - entries_.data());
  }
  std::vector<TRuleSlot> slots =
      PrefaultedVector<TRuleSlot>(slots_.size() + pending_.size(), TRuleSlot(0));
  std::size_t next = 0;
  for (std::size_t at = 0; at < entries_.size(); ++at) {
    TEntry& bucket = entries_[at];
    if (bucket.Size == 0) continue;
    const std::uint32_t kept = earlier.empty() ? 0 : earlier[at];
    TRuleSlot* begin = slots.data() + next;
    std::copy(bucket.Begin, bucket.Begin + kept, begin);
    next += bucket.Size;
    bucket.Begin = begin;
    bucket.Size = kept;  // from here the run's filled length
  }
  for (const TPending& pending : pending_) {
    TEntry& bucket = entries_[pending.Key];
    slots[static_cast<std::size_t>(bucket.Begin - slots.data()) + bucket.Size++] =
        TRuleSlot(pending.StorageIndex);
  }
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
  const std::uint32_t typeBit = TRuleSlot::TypeBit(request.GetRequestType());
  const bool thirdParty = request.IsThirdParty();
  // Made for the first large bucket: a host with many rules has mostly «||host/path» rules,
  // whose paths the URL's grams refuse without reading the rules.
  std::optional<TUrlGrams> grams;
  for (const std::uint64_t hostKey : hostKeys) {
    const TEntry* entry = FindLaidOut(BucketKey(hostKey));
    if (entry == nullptr) continue;
    const bool large = entry->Size >= kGramBucketSize;
    if (large && !grams) grams.emplace(request.GetUrlLowercase());
    for (const TRuleSlot& slot : std::span(entry->Begin, entry->Size)) {
      // A dropped slot never learns a gate, so the gate refuses only fetched rules.
      if (!slot.MayMatch(typeBit, thirdParty) || slot.Dropped()) continue;
      if (large && !slot.MayHold(*grams)) continue;
      const INetworkRule* rule = fetcher_.Fetch(slot);
      if (rule == nullptr) {
        slot.Drop();
        continue;
      }
      if (rule->Match(request, true)) result.push_back(TRuleFetcher::Kept(slot));
    }
  }
}

std::vector<int> TIndexBuckets::IndexesOf(std::string_view host) const {
  std::vector<int> indexes;
  const TEntry* entry = Find(BucketKey(THostTails::KeyOf(host)));
  if (entry == nullptr) return indexes;
  for (const TRuleSlot& slot : std::span(entry->Begin, entry->Size)) {
    if (!slot.Dropped()) indexes.push_back(slot.StorageIndex());
  }
  return indexes;
}

}  // namespace veq
