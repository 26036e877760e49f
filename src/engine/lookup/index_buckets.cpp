#include "engine/lookup/index_buckets.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"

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

void TIndexBuckets::LayOut() const {
  std::lock_guard lock(layoutLock_);
  if (laidOut_.load(std::memory_order_relaxed)) return;
  // By key, each key's indexes in the order they were added: one run per bucket.
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const TPending& a, const TPending& b) { return a.Key < b.Key; });
  std::size_t keys = 0;
  for (std::size_t at = 0; at < pending_.size(); ++at) {
    if ((at == 0 || pending_[at].Key != pending_[at - 1].Key) &&
        FindLaidOut(pending_[at].Key) == nullptr) {
      ++keys;
    }
  }
  const std::size_t used = static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const TEntry& e) { return e.Used; }));
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, (used + keys) * 2));
  if (size != entries_.size()) {
    std::vector<TEntry> old = std::exchange(entries_, std::vector<TEntry>(size));
    shift_ = 32 - std::countr_zero(size);
    filter_.assign(size * kFilterBitsPerEntry / 64, 0);
    for (const TEntry& entry : old) {
      if (!entry.Used) continue;
      Insert(entry.Key).Current.store(entry.Current.load(std::memory_order_relaxed),
                                      std::memory_order_relaxed);
    }
  }
  // One allocation for the new keys' arrays; never grown, so the addresses stay.
  std::vector<TSlots>& laidOut = laidOutArrays_.emplace_back();
  laidOut.reserve(keys);
  for (std::size_t start = 0; start < pending_.size();) {
    std::size_t end = start + 1;
    while (end < pending_.size() && pending_[end].Key == pending_[start].Key) ++end;
    TEntry& entry = Insert(pending_[start].Key);
    if (entry.Current.load(std::memory_order_relaxed) == nullptr) {
      entry.Current.store(&laidOut.emplace_back(), std::memory_order_relaxed);
    }
    // Every array is owned, and so writable, here; readers wait for the layout.
    auto& slots = const_cast<TSlots&>(*entry.Current.load(std::memory_order_relaxed));
    slots.reserve(slots.size() + (end - start));
    for (std::size_t at = start; at < end; ++at) slots.emplace_back(pending_[at].StorageIndex);
    start = end;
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
  // Rule hosts are nearly always lower-case already: copy only the others.
  const bool lowerCase =
      std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  pending_.push_back({lowerCase ? KeyOf(text) : KeyOf(AsciiLowerCase(text)), storageIndex});
  laidOut_.store(false, std::memory_order_relaxed);
}

void TIndexBuckets::Resolve(std::string_view host, const IRequest& request,
                            TNetworkRules& result) const {
  const TEntry* entry = Find(KeyOf(host));
  if (entry == nullptr) return;
  // A snapshot: a concurrent drop publishes a new array and leaves this one intact.
  const TSlots& slots = *entry->Current.load(std::memory_order_acquire);
  for (const TRuleSlot& slot : slots) {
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
  const TSlots& current = *entry.Current.load(std::memory_order_relaxed);
  const auto found = std::find_if(current.begin(), current.end(), [&](const TRuleSlot& slot) {
    return slot.StorageIndex() == storageIndex;
  });
  if (found == current.end()) return;  // another thread dropped it first
  auto shorter = std::make_unique<TSlots>(current.begin(), found);
  shorter->insert(shorter->end(), found + 1, current.end());
  entry.Current.store(shorter.get(), std::memory_order_release);
  arrays_.push_back(std::move(shorter));
}

std::vector<int> TIndexBuckets::IndexesOf(std::string_view host) const {
  std::vector<int> indexes;
  const TEntry* entry = Find(KeyOf(host));
  if (entry == nullptr) return indexes;
  for (const TRuleSlot& slot : *entry->Current.load(std::memory_order_acquire)) {
    indexes.push_back(slot.StorageIndex());
  }
  return indexes;
}

}  // namespace veq
