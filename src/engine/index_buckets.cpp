/*
 * Fills hash-keyed buckets while the table is built, then resolves a host by walking the array its
 * bucket currently publishes and asking the storage for each rule. An index without a rule is
 * removed through Drop, which copies the array under a mutex while readers go on without one. All
 * calls of Add must be over before the first lookup, because Add grows the published array in
 * place.
 */
#include "engine/index_buckets.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "foundation/string_utils.h"
#include "foundation/text_case.h"

namespace veq {

namespace {

std::uint32_t KeyOf(std::string_view lowerCaseText) {
  return static_cast<std::uint32_t>(TStringUtils::FastHash(lowerCaseText));
}

}  // namespace

void TIndexBuckets::Add(std::string_view text, int storageIndex) {
  std::unique_ptr<TBucket>& bucket = buckets_[KeyOf(AsciiLowerCase(text))];
  if (!bucket) {
    bucket = std::make_unique<TBucket>();
    arrays_.push_back(std::make_unique<Indexes>());
    bucket->Building = arrays_.back().get();
    bucket->Current.store(bucket->Building, std::memory_order_relaxed);
  }
  bucket->Building->push_back(storageIndex);
}

// The key is only a hash, so a bucket may also hold indexes added for another text; in Resolve the
// rule's own Match sorts them out.
const TIndexBuckets::TBucket* TIndexBuckets::Find(std::string_view host) const {
  const auto it = buckets_.find(KeyOf(host));
  return it == buckets_.end() ? nullptr : it->second.get();
}

void TIndexBuckets::Resolve(std::string_view host, const IRequest& request,
                            const IRuleStorage& storage, TNetworkRules& result) const {
  const TBucket* bucket = Find(host);
  if (bucket == nullptr) return;
  // A snapshot: a concurrent drop publishes a new array and leaves this one intact.
  const Indexes& indexes = *bucket->Current.load(std::memory_order_acquire);
  for (const int index : indexes) {
    INetworkRulePtr rule;
    try {
      rule = storage.RetrieveNetworkRule(index);
    } catch (const std::exception&) {
      rule = nullptr;
    }
    if (!rule) {
      Drop(*bucket, index);
      continue;
    }
    if (rule->Match(request, true)) result.push_back(std::move(rule));
  }
}

void TIndexBuckets::Drop(const TBucket& bucket, int storageIndex) const {
  std::lock_guard lock(dropLock_);
  // Relaxed is enough: after the build only Drop stores here, and the lock orders those stores.
  const Indexes& current = *bucket.Current.load(std::memory_order_relaxed);
  const auto found = std::find(current.begin(), current.end(), storageIndex);
  if (found == current.end()) return;  // another thread dropped it first
  auto shorter = std::make_unique<Indexes>(current.begin(), found);
  // With {4, 9, 12} and index 9, the copy is {4} first and {4, 12} now.
  shorter->insert(shorter->end(), found + 1, current.end());
  // Release pairs with the acquire in Resolve: a reader that sees the new pointer also sees the
  // filled array.
  bucket.Current.store(shorter.get(), std::memory_order_release);
  arrays_.push_back(std::move(shorter));
}

std::vector<int> TIndexBuckets::IndexesOf(std::string_view host) const {
  const TBucket* bucket = Find(host);
  if (bucket == nullptr) return {};
  return *bucket->Current.load(std::memory_order_acquire);
}

}  // namespace veq
