#include "engine/lookup/index_buckets.h"

#include <algorithm>
#include <bit>
#include <span>
#include <utility>

#include "foundation/text/string_utils.h"

namespace veq {

namespace {

std::uint32_t KeyOf(std::string_view lowerCaseText) {
  return static_cast<std::uint32_t>(TStringUtils::FastHash(lowerCaseText));
}

// The keys are hashes already, but similar texts give close ones: spread them over the array.
std::size_t SlotOf(std::uint32_t key, int shift) {
  return static_cast<std::size_t>((key * 0x9E3779B1U) >> shift);
}

// The filter has kFilterBitsPerEntry times as many bits as the array has entries.
constexpr int kFilterShift = 3;
constexpr std::size_t kFilterBitsPerEntry = std::size_t{1} << kFilterShift;

std::size_t FilterBitOf(std::uint32_t key, int shift) {
  return static_cast<std::size_t>((key * 0x85EBCA6BU) >> (shift - kFilterShift));
}

}  // namespace

const TIndexBuckets::TEntry* TIndexBuckets::Find(std::uint32_t key) const {
  if (!laidOut_.load(std::memory_order_acquire)) LayOut();
  return FindLaidOut(key);
}

const TIndexBuckets::TEntry* TIndexBuckets::FindLaidOut(std::uint32_t key) const {
  if (entries_.empty()) return nullptr;
  const std::size_t bit = FilterBitOf(key, shift_);
  if (((filter_[bit / 64] >> (bit % 64)) & 1U) == 0) return nullptr;
  const std::size_t mask = entries_.size() - 1;
  for (std::size_t at = SlotOf(key, shift_);; at = (at + 1) & mask) {
    const TEntry& entry = entries_[at];
    if (!entry.Used) return nullptr;
    if (entry.Key == key) return &entry;
  }
}

void TIndexBuckets::SetFilterBit(std::uint32_t key) const {
  const std::size_t bit = FilterBitOf(key, shift_);
  filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

void TIndexBuckets::Reserve(std::size_t keys) const {
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, keys * 2));
  if (size <= entries_.size()) return;
  std::vector<TEntry> old = std::exchange(entries_, std::vector<TEntry>(size));
  shift_ = 32 - std::countr_zero(size);
  filter_.assign(size * kFilterBitsPerEntry / 64, 0);
  for (const TEntry& entry : old) {
    if (!entry.Used) continue;
    Insert(entry.Key).Current.store(entry.Current.load(std::memory_order_relaxed),
                                    std::memory_order_relaxed);
  }
}

void TIndexBuckets::LayOut() const {
  std::lock_guard lock(layoutLock_);
  if (laidOut_.load(std::memory_order_relaxed)) return;
  const std::size_t used = static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const TEntry& e) { return e.Used; }));
  // At most one new key per index added.
  Reserve(used + pending_.size());
  // Count each bucket's slots (those of an earlier layout come first), then give each bucket
  // its run and fill the runs in the order of adding.
  std::vector<std::uint32_t> entryOf(pending_.size());
  std::vector<std::uint32_t> counts(entries_.size(), 0);
  for (std::size_t at = 0; at < pending_.size(); ++at) {
    const auto entry = static_cast<std::uint32_t>(&Insert(pending_[at].Key) - entries_.data());
    if (counts[entry] == 0) {
      if (const TRun* old = entries_[entry].Current.load(std::memory_order_relaxed)) {
        counts[entry] = static_cast<std::uint32_t>(old->Size);
      }
    }
    entryOf[at] = entry;
    ++counts[entry];
  }
  auto arrays = std::make_unique<TArrays>();
  std::size_t slots = 0;
  std::size_t runs = 0;
  for (const std::uint32_t count : counts) {
    slots += count;
    runs += count > 0 ? 1 : 0;
  }
  arrays->Slots.assign(slots, TRuleSlot(0));
  arrays->Runs.reserve(runs);
  // From here `counts` holds where each bucket's next slot goes.
  std::size_t next = 0;
  for (std::size_t entry = 0; entry < counts.size(); ++entry) {
    if (counts[entry] == 0) continue;
    TRuleSlot* begin = arrays->Slots.data() + next;
    next += counts[entry];
    counts[entry] = static_cast<std::uint32_t>(begin - arrays->Slots.data());
    if (const TRun* old = entries_[entry].Current.load(std::memory_order_relaxed)) {
      std::copy(old->Begin, old->Begin + old->Size, begin);
      counts[entry] += static_cast<std::uint32_t>(old->Size);
    }
    const TRun& run = arrays->Runs.emplace_back(
        TRun{begin, static_cast<std::size_t>(arrays->Slots.data() + next - begin)});
    // Readers wait for the layout.
    entries_[entry].Current.store(&run, std::memory_order_relaxed);
  }
  for (std::size_t at = 0; at < pending_.size(); ++at) {
    arrays->Slots[counts[entryOf[at]]++] = TRuleSlot(pending_[at].StorageIndex);
  }
  {
    std::lock_guard drop(dropLock_);
    arrays_.push_back(std::move(arrays));
  }
  pending_ = {};
  laidOut_.store(true, std::memory_order_release);
}

TIndexBuckets::TEntry& TIndexBuckets::Insert(std::uint32_t key) const {
  if (const TEntry* found = FindLaidOut(key)) return const_cast<TEntry&>(*found);
  const std::size_t mask = entries_.size() - 1;
  std::size_t at = SlotOf(key, shift_);
  while (entries_[at].Used) at = (at + 1) & mask;
  TEntry& entry = entries_[at];
  SetFilterBit(key);
  entry.Key = key;
  entry.Used = true;
  return entry;
}

void TIndexBuckets::Add(std::string_view text, int storageIndex) {
  pending_.push_back(
      {static_cast<std::uint32_t>(TStringUtils::FastHashAsciiLowerCase(text)), storageIndex});
  laidOut_.store(false, std::memory_order_relaxed);
}

void TIndexBuckets::Resolve(std::string_view host, const IRequest& request,
                            TNetworkRules& result) const {
  const TEntry* entry = Find(KeyOf(host));
  if (entry == nullptr) return;
  // A snapshot: a concurrent drop publishes a new array and leaves this one intact.
  const TRun& run = *entry->Current.load(std::memory_order_acquire);
  for (const TRuleSlot& slot : std::span(run.Begin, run.Size)) {
    const INetworkRulePtr* rule = fetcher_.Fetch(slot);
    if (rule == nullptr) {
      Drop(*entry, slot.StorageIndex());
      continue;
    }
    if ((*rule)->Match(request, true)) result.push_back(*rule);
  }
}

void TIndexBuckets::Drop(const TEntry& entry, int storageIndex) const {
  std::lock_guard lock(dropLock_);
  const TRun& current = *entry.Current.load(std::memory_order_relaxed);
  const std::span slots(current.Begin, current.Size);
  const auto found = std::find_if(slots.begin(), slots.end(), [&](const TRuleSlot& slot) {
    return slot.StorageIndex() == storageIndex;
  });
  if (found == slots.end()) return;  // another thread dropped it first
  auto shorter = std::make_unique<TArrays>();
  shorter->Slots.reserve(slots.size() - 1);
  shorter->Slots.insert(shorter->Slots.end(), slots.begin(), found);
  shorter->Slots.insert(shorter->Slots.end(), found + 1, slots.end());
  const TRun& run = shorter->Runs.emplace_back(TRun{shorter->Slots.data(), shorter->Slots.size()});
  entry.Current.store(&run, std::memory_order_release);
  arrays_.push_back(std::move(shorter));
}

std::vector<int> TIndexBuckets::IndexesOf(std::string_view host) const {
  std::vector<int> indexes;
  const TEntry* entry = Find(KeyOf(host));
  if (entry == nullptr) return indexes;
  const TRun& run = *entry->Current.load(std::memory_order_acquire);
  for (const TRuleSlot& slot : std::span(run.Begin, run.Size)) {
    indexes.push_back(slot.StorageIndex());
  }
  return indexes;
}

}  // namespace veq
