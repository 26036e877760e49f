#pragma once
// Buckets of storage indexes keyed by the hash of a lower-cased host or domain, shared by the
// hostname and domains tables. Lookups read a bucket without a lock; an index whose line yields
// no rule is dropped by publishing a shortened copy of its bucket, and the replaced copy is kept
// until the table goes, so a reader never sees a torn or freed bucket.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/rule_storage.h"
#include "rules/matching_result.h"
#include "rules/request.h"

namespace veq {

class TIndexBuckets {
 public:
  // Build thread only. The text is keyed lower-cased, as a request's hosts are.
  void Add(std::string_view text, int storageIndex);
  // Appends the rules of the bucket of `host` (lower-case) that match the request, with the
  // shortcut test.
  void Resolve(std::string_view host, const IRequest& request, const IRuleStorage& storage,
               TNetworkRules& result) const;
  // The indexes now in the bucket of `host` (lower-case).
  std::vector<int> IndexesOf(std::string_view host) const;

 private:
  using Indexes = std::vector<int>;
  struct TBucket {
    mutable std::atomic<const Indexes*> Current{nullptr};
    Indexes* Building = nullptr;  // the first array, grown while the table is filled
  };

  const TBucket* Find(std::string_view host) const;
  void Drop(const TBucket& bucket, int storageIndex) const;

  std::unordered_map<std::uint32_t, std::unique_ptr<TBucket>> buckets_;
  mutable std::mutex dropLock_;
  // Every array a bucket has ever published.
  mutable std::vector<std::unique_ptr<Indexes>> arrays_;
};

}  // namespace veq
