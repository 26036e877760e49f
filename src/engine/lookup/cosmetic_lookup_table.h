#pragma once
// The cosmetic rules of one kind (element hiding, CSS injection, scripts, HTML filtering):
// rules with domains in buckets keyed by the registrable domains they name, rules without in a
// generic list, rules naming wildcard or regular-expression domains in a list scanned for every
// page, and the allowlist rules apart, keyed by the content they switch off.
//
// Most generic rules apply to every page: no domains of their own and no exception keyed by
// their content. Those go, once the table is complete, into one list shared by every page's
// result; a page tests only the other generic rules and leaves out the shared positions they
// lose. The wildcard-domain rules, which every page tests, are fetched from the storage then too.
//
// Filled once on the build thread; lookups change nothing visible, so many threads read it at
// once (the shared list is made by the first lookup after the build unless Prepare made it).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/cosmetic/cosmetic_result.h"
#include "engine/storage/rule_storage.h"
#include "rules/modifiers/domain_modifier.h"
#include "rules/rule_parts.h"
#include "rules/url/request.h"

namespace veq {

class TCosmeticLookupTable {
 public:
  // `extendedCssApart`: the results it fills keep extended CSS apart (element hiding, CSS).
  TCosmeticLookupTable(IRuleStoragePtr storage, bool extendedCssApart)
      : extendedCssApart_(extendedCssApart), storage_(std::move(storage)) {}

  // Build thread only, before the first lookup.
  void AddRule(const TRuleParts& parts, int storageIndex);
  // Makes the shared generic list at the end of a build; the first lookup makes it otherwise.
  void Prepare() const { Shared(); }
  // Gives the result, in the order they were added, the generic rules that match the request and
  // that no allowlist rule of this table switches off. `host` is the request's host.
  void AppendGeneric(const IRequest& request, const TDomainListHost& host,
                     ICosmeticContentResult& result) const;
  // Appends the domain-specific rules that match the request and that no allowlist rule of this
  // table switches off: by the request's domain levels, then the wildcard list. A rule indexed
  // under two levels of one host comes twice.
  void AppendSpecific(const IRequest& request, const TDomainListHost& host,
                      ICosmeticContentResult& result) const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  // A generic rule and whether it matches every request: no domains and no modifiers.
  // `ByRestrictedHosts`: no modifiers and a plain list of restricted domains only, so it matches
  // exactly the hosts that list does not name.
  struct TGenericRule {
    ICosmeticRulePtr Rule;
    bool EveryPage = false;
    bool ByRestrictedHosts = false;
  };
  // Where the generic pass puts a generic rule that not every page gets.
  enum class TTarget : std::uint8_t { Generic, GenericExtCss, Appended };
  enum class THostOnly : std::uint8_t { None, Some, All };
  struct TPageRule {
    const TGenericRule* Generic;
    // The allowlist rules keyed by its content (and, for a scriptlet, by its name, its call or
    // the empty key), found once rather than hashed again on every page.
    std::vector<const TCosmeticRuleList*> Exceptions;
    // How many of those are host-only exceptions (see hostOnlyExceptions_).
    THostOnly HostOnly;
    TTarget Target;
    std::uint32_t Position;  // in the shared list of its target
  };
  // The generic rules sorted once: the shared lists, and the rules each page tests, in the
  // order of adding; the wildcard-domain rules, which every page tests, fetched once; and the
  // domain-specific rules' storage indexes sorted by the key of the domain they are indexed
  // under (in the order of adding for one key), so a domain level is one search.
  struct TSharedPlan {
    TSharedGenericRulesPtr Shared;
    std::vector<TPageRule> PageRules;
    TCosmeticRuleList WildcardRules;
    // Whether each wildcard rule is keyed: WildcardKeys holds (key of each permitted entry,
    // position in WildcardRules) of those, sorted.
    std::vector<bool> WildcardKeyed;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> WildcardKeys;
    std::vector<std::uint32_t> HostKeys;
    std::vector<int> HostIndexes;  // one for each key
    // (key of a domain, rule) for each entry of the ByRestrictedHosts generic rules' lists and
    // of the host-only exceptions' lists, sorted: a page looks its host's levels up instead of
    // reading every such list.
    std::vector<std::pair<std::uint32_t, const ICosmeticRule*>> HostKeyedRules;
    std::vector<const ICosmeticRule*> HostOnlyExceptions;  // hostOnlyExceptions_, sorted
  };

  // The entries' keys and indexes into the plan, sorted by key.
  static void SortHostEntries(std::vector<std::pair<std::uint32_t, int>> entries,
                              TSharedPlan& plan);
  // Indexes the rule under the registrable domain of a permitted entry.
  void AddPermitted(std::string_view entry, int storageIndex);
  void AddAllowlistRule(const TRuleParts& parts, int storageIndex);
  void AddAllowlistContent(std::string_view key, ICosmeticRulePtr rule);
  void AddGeneric(int storageIndex, bool everyPage, bool byRestrictedHosts = false);
  // The rules of HostKeyedRules whose lists name the host, sorted.
  static std::vector<const ICosmeticRule*> NamedRules(const TSharedPlan& plan,
                                                      std::string_view host);
  const TSharedPlan& Shared() const;
  // The allowlist entries that IsAllowlisted would look at for the rule, in its order.
  std::vector<const TCosmeticRuleList*> ExceptionsFor(const ICosmeticRule& rule) const;
  void CollectMatching(std::span<const int> indexes, const IRequest& request,
                       const TDomainListHost& host, TCosmeticRuleList& result) const;
  TCosmeticRuleList FindByHostname(const IRequest& request, const TDomainListHost& host) const;
  // An allowlist rule keyed by the content matches the request.
  bool IsAllowlistedByContent(std::string_view key, const IRequest& request,
                              const TDomainListHost& host) const;
  // An allowlist rule of this table switches the rule off for the request.
  bool IsAllowlisted(const IRequest& request, const TDomainListHost& host,
                     const ICosmeticRule& rule) const;

  bool extendedCssApart_;
  // (domain key, storage index) of each domain-specific rule, in the order of adding.
  std::vector<std::pair<std::uint32_t, int>> hostEntries_;
  std::unordered_map<std::string, TCosmeticRuleList, TextHash, std::equal_to<>> allowlist_;
  std::vector<TGenericRule> genericRules_;
  std::vector<std::pair<int, bool>> wildcardIndexes_;  // storage index, keyed
  // Exceptions with no modifiers and a plain list of permitted domains only: they match exactly
  // the hosts their list names.
  std::vector<const ICosmeticRule*> hostOnlyExceptions_;
  IRuleStoragePtr storage_;
  mutable std::mutex planLock_;
  mutable std::unique_ptr<const TSharedPlan> planOwner_;
  mutable std::atomic<const TSharedPlan*> plan_{nullptr};
};

}  // namespace veq
