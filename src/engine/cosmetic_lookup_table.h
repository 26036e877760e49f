#pragma once
// The cosmetic rules of one kind (element hiding, CSS injection, scripts, HTML filtering):
// rules with domains in buckets keyed by the registrable domains they name, rules without in a
// generic list, rules naming wildcard or regular-expression domains in a list scanned for every
// page, and the allowlist rules apart, keyed by the content they switch off.
//
// Filled once on the build thread; lookups change nothing, so many threads read it at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cosmetic_result.h"
#include "engine/rule_storage.h"
#include "rules/request.h"
#include "rules/rule_parts.h"

namespace veq {

class TCosmeticLookupTable {
 public:
  explicit TCosmeticLookupTable(IRuleStoragePtr storage) : storage_(std::move(storage)) {}

  void AddRule(const TRuleParts& parts, int storageIndex);
  void AddAllowlistContent(std::string_view key, int storageIndex);
  // The domain-specific rules that match the request: by the request's domain levels, then the
  // wildcard list. A rule indexed under two levels of one host comes twice.
  TCosmeticRuleList FindByHostname(const IRequest& request) const;
  // An allowlist rule keyed by the content matches the request.
  bool IsAllowlistedByContent(std::string_view key, const IRequest& request) const;
  // An allowlist rule of this table switches the rule off for the request.
  bool IsAllowlisted(const IRequest& request, const ICosmeticRule& rule) const;
  const TCosmeticRuleList& GetGenericRules() const { return genericRules_; }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  void AddAllowlistRule(const TRuleParts& parts, int storageIndex);
  void AddGeneric(int storageIndex);
  void CollectMatching(const std::vector<int>& indexes, const IRequest& request,
                       TCosmeticRuleList& result) const;

  std::unordered_map<std::uint32_t, std::vector<int>> hostBuckets_;
  std::unordered_map<std::string, std::vector<int>, TextHash, std::equal_to<>> allowlist_;
  TCosmeticRuleList genericRules_;
  std::vector<int> wildcardIndexes_;
  IRuleStoragePtr storage_;
};

}  // namespace veq
