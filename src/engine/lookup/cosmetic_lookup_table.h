#pragma once
// The cosmetic rules of one kind (element hiding, CSS injection, scripts, HTML filtering):
// rules with domains in buckets keyed by the registrable domains they name, rules without in a
// generic list, rules naming wildcard or regular-expression domains in a list scanned for every
// page, and the allowlist rules apart, keyed by the content they switch off. A bit set of the
// allowlist keys' hashes spares the generic pass the allowlist lookup for nearly every rule.
//
// Filled once on the build thread; lookups change nothing, so many threads read it at once.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cosmetic/cosmetic_result.h"
#include "engine/storage/rule_storage.h"
#include "rules/rule_parts.h"
#include "rules/url/request.h"

namespace veq {

class TCosmeticLookupTable {
 public:
  explicit TCosmeticLookupTable(IRuleStoragePtr storage) : storage_(std::move(storage)) {}

  void AddRule(const TRuleParts& parts, int storageIndex);
  // Appends, in the order they were added, the generic rules that match the request and that
  // no allowlist rule of this table switches off.
  void AppendGeneric(const IRequest& request, ICosmeticContentResult& result) const;
  // Appends the domain-specific rules that match the request and that no allowlist rule of this
  // table switches off: by the request's domain levels, then the wildcard list. A rule indexed
  // under two levels of one host comes twice.
  void AppendSpecific(const IRequest& request, ICosmeticContentResult& result) const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  // A generic rule with what the page lookup needs to know before it touches the rule.
  struct TGenericRule {
    ICosmeticRulePtr Rule;
    std::size_t ContentHash = 0;  // looked up in the key filter
    bool Scriptlet = false;       // a scriptlet is also switched off by its name or its call
    bool EveryPage = false;       // no domains and no modifiers: matches every request
  };
  static constexpr std::size_t kKeyFilterBits = 1 << 16;

  void AddAllowlistRule(const TRuleParts& parts, int storageIndex);
  void AddAllowlistContent(std::string_view key, ICosmeticRulePtr rule);
  void AddGeneric(int storageIndex, bool everyPage);
  void CollectMatching(const std::vector<int>& indexes, const IRequest& request,
                       TCosmeticRuleList& result) const;
  TCosmeticRuleList FindByHostname(const IRequest& request) const;
  // An allowlist rule keyed by the content matches the request.
  bool IsAllowlistedByContent(std::string_view key, const IRequest& request) const;
  // An allowlist rule of this table switches the rule off for the request.
  bool IsAllowlisted(const IRequest& request, const ICosmeticRule& rule) const;

  std::unordered_map<std::uint32_t, std::vector<int>> hostBuckets_;
  std::unordered_map<std::string, TCosmeticRuleList, TextHash, std::equal_to<>> allowlist_;
  // Bit (hash % size) set for every allowlist key: a rule whose content's bit is clear has no
  // allowlist entry of its own. Read only at lookup time, so the order of adding cannot matter.
  std::bitset<kKeyFilterBits> allowlistKeyFilter_;
  std::vector<TGenericRule> genericRules_;
  std::vector<int> wildcardIndexes_;
  IRuleStoragePtr storage_;
};

}  // namespace veq
