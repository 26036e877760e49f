/*
 * Sorts cosmetic rules into generic, host-keyed, wildcard and allowlist collections from the parts
 * of their lines, mostly without parsing those bound to hosts. The first lookup turns the
 * collections into one sorted plan that later pages share and only read. AppendGeneric takes the
 * shared generic lists and reports which positions a page leaves out, while AppendSpecific gathers
 * the rules keyed to the host and drops the allowlisted ones. Adding a rule discards the plan
 * without a lock, so AddRule must not run beside a lookup.
 */
#include "engine/lookup/cosmetic_lookup_table.h"

#include <algorithm>
#include <optional>

#include "engine/scriptlets/scriptlet_params.h"
#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "rules/modifiers/domain_modifier.h"
#include "rules/rule_parts.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

std::string_view Range(const TRuleParts& parts, int start, int end) {
  return parts.Text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Different domains may share a key, so a key only narrows the candidates; each lookup by it then
// compares the text or asks the rule's Match.
std::uint32_t KeyOf(std::string_view lowerCaseDomain) {
  return static_cast<std::uint32_t>(TStringUtils::FastHash(lowerCaseDomain));
}

bool IsScriptletLine(const TRuleParts& parts) {
  return parts.MarkerType == kScriptMarkerType &&
         Range(parts, parts.ContentStart, parts.ContentEnd).starts_with("//scriptlet(") &&
         Range(parts, 0, parts.ContentEnd).ends_with(')');
}

// A domain list is "|"-separated as the value of a modifier block's $domain, ","-separated
// otherwise.
char SeparatorOf(const TRuleParts& parts) {
  // In "a.example,b.example##.ad" the list starts at offset 0, so there is no character before it
  // to look at and the comma applies.
  const bool modifierValue =
      parts.DomainsStart > 0 && parts.Text[static_cast<std::size_t>(parts.DomainsStart) - 1] == '=';
  return modifierValue ? '|' : ',';
}

// The domain list as the rule itself reads it; none when the rule would refuse it.
std::optional<TDomainModifier> DomainsOf(const TRuleParts& parts) {
  // A refused list becomes an empty result here, so that one bad line does not end the build with
  // an exception.
  try {
    return TDomainModifier(Range(parts, parts.DomainsStart, parts.DomainsEnd), SeparatorOf(parts));
  } catch (const VeqRulesException&) {
    return std::nullopt;
  }
}

// A list of lower-case names, each optionally negated: what nearly every list holds. The full
// parse gives it no escapes, wildcards, expressions or blanks to deal with, so its entries can
// be read in place.
enum class TPlainList : std::uint8_t { NotPlain, Refused, Plain };

// The character check covers the whole list before any entry is judged, so a list with both an odd
// character and an empty entry is NotPlain and left to the full parse.
TPlainList CheckPlainList(std::string_view list, char separator) {
  for (const char c : list) {
    const bool name = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!name && c != '~' && c != separator) return TPlainList::NotPlain;
  }
  if (list.empty()) return TPlainList::Refused;
  // The bound is inclusive to catch a separator at the end: in "a.example," the second round
  // starts at 10, the size of the list, finds an empty entry and refuses the list.
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(separator, start), list.size());
    std::string_view entry = list.substr(start, end - start);
    if (entry.starts_with('~')) entry.remove_prefix(1);
    // Empty entries (also at either end) and "~~" are refused as the full parse refuses them.
    if (entry.empty() || entry.front() == '~') return TPlainList::Refused;
    start = end + 1;
  }
  return TPlainList::Plain;
}

// The rule's pattern is its domain list alone: it has no modifiers.
bool IsListOnly(const TRuleParts& parts) {
  return parts.HasDomains && parts.PatternStart == parts.DomainsStart &&
         parts.PatternEnd == parts.DomainsEnd;
}

// Calls `visit` with the name and each of its tails after a dot: the texts a plain domain entry
// equals when the name is that domain or one under it.
template <typename TVisit>
void ForEachDotTail(std::string_view name, const TVisit& visit) {
  // "a.b.example" gives "a.b.example", "b.example" and "example". A name that ends in a dot gives
  // no empty tail, since the start then equals the size.
  for (std::size_t start = 0; start < name.size();) {
    visit(name.substr(start));
    const std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
}

// Calls `visit` with each permitted entry of a list CheckPlainList found plain.
template <typename TVisit>
void ForEachPermitted(std::string_view list, char separator, const TVisit& visit) {
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = std::min(list.find(separator, start), list.size());
    if (list[start] != '~') visit(list.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

// Takes the entries by value, because the table keeps its own list to build the plan again after a
// later AddRule. The keys go into an array apart from the indexes, position for position, so that
// FindByHostname searches the keys alone.
void TCosmeticLookupTable::SortHostEntries(std::vector<std::pair<std::uint32_t, int>> entries,
                                           TSharedPlan& plan) {
  // The sort must be stable: indexes under one key keep the order they were added in, and the
  // merging of equal neighbours below depends on it.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Two entries of a rule under one registrable domain index it once: they were added together,
  // so they are neighbours under their key.
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  plan.HostKeys.reserve(entries.size());
  plan.HostIndexes.reserve(entries.size());
  for (const auto& [key, index] : entries) {
    plan.HostKeys.push_back(key);
    plan.HostIndexes.push_back(index);
  }
}

// Keying by the registrable domain puts rules for different subdomains of one site under one key,
// and Match later picks those that fit the host. An entry for which SplitHost finds no such domain
// is keyed by its own text.
void TCosmeticLookupTable::AddPermitted(std::string_view entry, int storageIndex) {
  const std::string_view domain = TURLUtils::SplitHost(entry).domain;
  hostEntries_.emplace_back(KeyOf(domain.empty() ? entry : domain), storageIndex);
}

// Chooses the collection from the line's parts. Generic and allowlist rules are parsed at once,
// whereas a rule bound to hosts leaves only its index here and is fetched from the storage when it
// is looked up.
void TCosmeticLookupTable::AddRule(const TRuleParts& parts, int storageIndex) {
  // A rule added after a lookup makes the shared list anew; the build adds none that late.
  if (planOwner_) {
    // The pointer is cleared before its plan is freed. The plan also points into the collections
    // changed below, so it could not be kept in any case.
    plan_.store(nullptr, std::memory_order_relaxed);
    planOwner_.reset();
  }
  if (parts.IsException) {
    AddAllowlistRule(parts, storageIndex);
    return;
  }
  // A domain list of "*" alone restricts nothing: the rule is generic.
  if (!parts.HasDomains ||
      TStringUtils::Trim(Range(parts, parts.DomainsStart, parts.DomainsEnd)) == "*") {
    // An empty pattern means that nothing limits the rule to some pages, so AppendGeneric may skip
    // its Match. With a list of "*" the pattern is not empty and Match is still asked.
    AddGeneric(storageIndex, parts.PatternStart == parts.PatternEnd);
    return;
  }
  const char separator = SeparatorOf(parts);
  const std::string_view list = Range(parts, parts.DomainsStart, parts.DomainsEnd);
  switch (CheckPlainList(list, separator)) {
    case TPlainList::Refused:
      return;  // the line yields no rule
    case TPlainList::Plain: {
      std::size_t permitted = 0;
      ForEachPermitted(list, separator, [&](std::string_view entry) {
        AddPermitted(entry, storageIndex);
        ++permitted;
      });
      // A list such as "~a.example,~b.example" permits nothing by name, so the rule is generic
      // except on those hosts. If the list is the whole pattern, a page can test it by looking its
      // host up among the restricted names instead of calling Match.
      if (permitted == 0) AddGeneric(storageIndex, false, IsListOnly(parts));
      return;
    }
    case TPlainList::NotPlain:
      break;
  }
  const std::optional<TDomainModifier> domains = DomainsOf(parts);
  if (!domains) return;  // the line yields no rule
  const std::vector<std::string>& permitted = domains->GetPermittedDomains();
  if (permitted.empty()) {
    AddGeneric(storageIndex, false);
    return;
  }
  for (const std::string& entry : permitted) {
    // One such entry is enough to move the whole rule to the wildcard list. Its other entries are
    // not added under their hosts as well, or a page could get the rule twice.
    if (IsWildcardOrRegexDomain(entry)) {
      // Without modifiers and regular expressions, the rule can match only where one of its
      // permitted entries names the host or the host's wildcard form.
      const bool keyed =
          IsListOnly(parts) &&
          std::none_of(permitted.begin(), permitted.end(), [](const std::string& other) {
            // An entry that ends in "*" is found through the host's wildcard form. Any other entry
            // of this kind has no fixed text to look up, so its rule must be tried on each page.
            return !other.ends_with('*') && IsWildcardOrRegexDomain(other);
          });
      wildcardIndexes_.emplace_back(storageIndex, keyed);
      return;
    }
  }
  for (const std::string& entry : permitted) AddPermitted(entry, storageIndex);
}

// Generic and allowlist rules are kept by the table, and no lookup asks the storage for them
// again: they are parsed without being cached there as well.
void TCosmeticLookupTable::AddAllowlistRule(const TRuleParts& parts, int storageIndex) {
  ICosmeticRulePtr rule = storage_->ParseCosmeticRule(storageIndex);
  if (!rule) return;  // the line yields no rule
  if (IsListOnly(parts)) {
    const std::string_view list = Range(parts, parts.DomainsStart, parts.DomainsEnd);
    // Without negated entries, the exception applies exactly where one of its entries names the
    // host or a parent domain, so NamedRules can stand in for Match.
    if (list.find('~') == std::string_view::npos &&
        CheckPlainList(list, SeparatorOf(parts)) == TPlainList::Plain) {
      hostOnlyExceptions_.push_back(rule.get());  // kept alive by allowlist_
    }
  }
  const bool scriptlet = IsScriptletLine(parts);
  if (!scriptlet && parts.MarkerType != kCssMarkerType) {
    AddAllowlistContent(Range(parts, parts.ContentStart, parts.ContentEnd), std::move(rule));
    return;
  }
  // Scriptlet calls and CSS injections are compared in their normalised form.
  if (!scriptlet) {
    // The key is held in a local string, since the rule itself is moved away in the same call.
    const std::string content = rule->GetContent();
    AddAllowlistContent(content, std::move(rule));
    return;
  }
  const IScriptletParamsPtr params = rule->GetScriptletParams();
  // The key follows how much the exception names: a call with arguments is stored under its full
  // normalised text, a call with a name alone under that name, and a call with neither under the
  // key that the lookups try for every scriptlet. ExceptionsFor and IsAllowlisted must build their
  // keys in the same way.
  if (!params->GetArgs().empty()) {
    AddAllowlistContent(params->ToString(), std::move(rule));
  } else if (params->GetName()) {
    AddAllowlistContent(*params->GetName(), std::move(rule));
  } else {
    AddAllowlistContent("", std::move(rule));  // every scriptlet
  }
}

// Looks the key up as a view first, so a string is built only for content not seen before.
void TCosmeticLookupTable::AddAllowlistContent(std::string_view key, ICosmeticRulePtr rule) {
  auto found = allowlist_.find(key);
  if (found == allowlist_.end())
    found = allowlist_.emplace(std::string(key), TCosmeticRuleList()).first;
  found->second.push_back(std::move(rule));
}

// A line that yields no rule is left out here, so the entries of genericRules_ never hold a null
// rule.
void TCosmeticLookupTable::AddGeneric(int storageIndex, bool everyPage, bool byRestrictedHosts) {
  if (ICosmeticRulePtr rule = storage_->ParseCosmeticRule(storageIndex)) {
    genericRules_.push_back({std::move(rule), everyPage, byRestrictedHosts});
  }
}

// Collects the allowlist entries that could cancel the rule on some page, without deciding for any
// page. The result points into allowlist_, so it is valid only until the table changes.
std::vector<const TCosmeticRuleList*> TCosmeticLookupTable::ExceptionsFor(
    const ICosmeticRule& rule) const {
  std::vector<const TCosmeticRuleList*> exceptions;
  if (allowlist_.empty()) return exceptions;
  const auto add = [&](std::string_view key) {
    if (const auto found = allowlist_.find(key); found != allowlist_.end()) {
      exceptions.push_back(&found->second);
    }
  };
  if (rule.IsScriptlet()) {
    add("");
    const IScriptletParamsPtr params = rule.GetScriptletParams();
    if (params->GetName()) {
      add(*params->GetName());
      // Without arguments the exception was stored under the name alone, which the line above has
      // already looked up.
      if (!params->GetArgs().empty()) add(params->ToString());
    }
  }
  add(rule.GetContent());
  return exceptions;
}

// Builds the plan on the first call and returns the same one afterwards. The first check takes no
// lock, and its acquire pairs with the release store at the end, so a reader that sees the pointer
// sees a finished plan.
const TCosmeticLookupTable::TSharedPlan& TCosmeticLookupTable::Shared() const {
  if (const TSharedPlan* plan = plan_.load(std::memory_order_acquire)) return *plan;
  std::lock_guard lock(planLock_);
  // Another thread may have built the plan while this one waited for the lock. The lock already
  // orders the two, so a relaxed load will do.
  if (const TSharedPlan* plan = plan_.load(std::memory_order_relaxed)) return *plan;
  auto shared = std::make_shared<TSharedGenericRules>();
  auto plan = std::make_unique<TSharedPlan>();
  for (const TGenericRule& generic : genericRules_) {
    const ICosmeticRule& rule = *generic.Rule;
    std::vector<const TCosmeticRuleList*> exceptions = ExceptionsFor(rule);
    // Append puts a rule that names no domain into a generic list; any other rule of this pass
    // (a domain list of "*") is appended by each page.
    if (!rule.IsGeneric()) {
      plan->PageRules.push_back(
          {&generic, std::move(exceptions), THostOnly::None, TTarget::Appended, 0});
      continue;
    }
    const bool extCss = extendedCssApart_ && rule.IsExtendedCss();
    TCosmeticRuleList& list = extCss ? shared->GenericExtCss : shared->Generic;
    // Taken before the rule is appended, this is the rule's own index in the list, by which a page
    // names the rules it leaves out.
    const auto position = static_cast<std::uint32_t>(list.size());
    list.push_back(generic.Rule);
    // A rule that fits every page and has no exceptions needs no check and gets no page entry. Of
    // three rules without a pattern where only the second has an exception, PageRules holds just
    // position 1, and a page where the exception applies leaves out {1}.
    if (!exceptions.empty() || !generic.EveryPage) {
      if (generic.ByRestrictedHosts) {
        for (const std::string& entry : rule.GetRestrictedDomains()) {
          plan->HostKeyedRules.emplace_back(KeyOf(entry), &rule);
        }
      }
      plan->PageRules.push_back({&generic, std::move(exceptions), THostOnly::None,
                                 extCss ? TTarget::GenericExtCss : TTarget::Generic, position});
    }
  }
  plan->HostOnlyExceptions = hostOnlyExceptions_;
  // Sorted by address, as the binary searches here and in AppendGeneric look up exceptions by
  // pointer.
  std::sort(plan->HostOnlyExceptions.begin(), plan->HostOnlyExceptions.end());
  for (const ICosmeticRule* exception : plan->HostOnlyExceptions) {
    for (const std::string& entry : exception->GetPermittedDomains()) {
      plan->HostKeyedRules.emplace_back(KeyOf(entry), exception);
    }
  }
  // Ordered by key and then by pointer, so NamedRules can find the start of a key's run by
  // searching for the key with a null pointer.
  std::sort(plan->HostKeyedRules.begin(), plan->HostKeyedRules.end());
  for (TPageRule& page : plan->PageRules) {
    std::size_t all = 0;
    std::size_t hostOnly = 0;
    for (const TCosmeticRuleList* exceptions : page.Exceptions) {
      for (const ICosmeticRulePtr& exception : *exceptions) {
        ++all;
        hostOnly += std::binary_search(plan->HostOnlyExceptions.begin(),
                                       plan->HostOnlyExceptions.end(), exception.get());
      }
    }
    // None is tested first, so a rule without any exceptions, where both counts are 0, is not
    // taken for All. With 2 host-only exceptions out of 3 the result is Some, and each one is then
    // looked up separately.
    page.HostOnly = hostOnly == 0     ? THostOnly::None
                    : hostOnly == all ? THostOnly::All
                                      : THostOnly::Some;
  }
  plan->Shared = std::move(shared);
  for (const auto& [index, keyed] : wildcardIndexes_) {
    ICosmeticRulePtr rule = storage_->RetrieveCosmeticRule(index);
    if (!rule || rule->IsAllowlist()) continue;
    // Counted after the skip above, so positions number only the rules kept and match the indexes
    // of WildcardRules and WildcardKeyed.
    const auto position = static_cast<std::uint32_t>(plan->WildcardRules.size());
    if (keyed) {
      for (const std::string& entry : rule->GetPermittedDomains()) {
        plan->WildcardKeys.emplace_back(KeyOf(entry), position);
      }
    }
    plan->WildcardKeyed.push_back(keyed);
    plan->WildcardRules.push_back(std::move(rule));
  }
  std::sort(plan->WildcardKeys.begin(), plan->WildcardKeys.end());
  SortHostEntries(hostEntries_, *plan);
  planOwner_ = std::move(plan);
  // This must come last: once the pointer is published, other threads read the plan without the
  // lock.
  plan_.store(planOwner_.get(), std::memory_order_release);
  return *planOwner_;
}

// Returns, sorted by address, the generic rules that restrict the host by name and the host-only
// exceptions that permit it. For "a.b.example" an entry "b.example" counts as well, since each
// tail of the host is looked up.
std::vector<const ICosmeticRule*> TCosmeticLookupTable::NamedRules(const TSharedPlan& plan,
                                                                   std::string_view host) {
  std::vector<const ICosmeticRule*> named;
  if (plan.HostKeyedRules.empty()) return named;
  ForEachDotTail(host, [&](std::string_view tail) {
    const std::uint32_t key = KeyOf(tail);
    for (auto at = std::lower_bound(plan.HostKeyedRules.begin(), plan.HostKeyedRules.end(),
                                    std::pair<std::uint32_t, const ICosmeticRule*>(key, nullptr));
         at != plan.HostKeyedRules.end() && at->first == key; ++at) {
      const ICosmeticRule& rule = *at->second;
      const auto names = [tail](const std::vector<std::string>& entries) {
        return std::find(entries.begin(), entries.end(), tail) != entries.end();
      };
      // Compares the texts themselves, because another domain may have the same hash.
      if (names(rule.GetRestrictedDomains()) || names(rule.GetPermittedDomains())) {
        named.push_back(&rule);
      }
    }
  });
  std::sort(named.begin(), named.end());
  return named;
}

// Goes only through the rules that need a decision on this page; all others are in the shared
// lists and stay there. The host's named rules are looked up once, and most tests then become a
// search in that short list.
void TCosmeticLookupTable::AppendGeneric(const IRequest& request, const TDomainListHost& host,
                                         ICosmeticContentResult& result) const {
  const TSharedPlan& plan = Shared();
  const std::vector<const ICosmeticRule*> named = NamedRules(plan, host.Host());
  const auto isNamed = [&named](const ICosmeticRule* rule) {
    return std::binary_search(named.begin(), named.end(), rule);
  };
  TGenericLeftOut leftOut;
  for (const TPageRule& page : plan.PageRules) {
    const TGenericRule& generic = *page.Generic;
    const auto allowlisted = [&] {
      // If all exceptions are host-only and nothing names this host, none of them can apply, so
      // the lists need not be read.
      if (page.HostOnly == THostOnly::All && named.empty()) return false;
      for (const TCosmeticRuleList* exceptions : page.Exceptions) {
        for (const ICosmeticRulePtr& exception : *exceptions) {
          const bool hostOnly =
              page.HostOnly == THostOnly::All ||
              (page.HostOnly == THostOnly::Some &&
               std::binary_search(plan.HostOnlyExceptions.begin(), plan.HostOnlyExceptions.end(),
                                  exception.get()));
          if (hostOnly ? isNamed(exception.get()) : exception->Match(request, host)) return true;
        }
      }
      return false;
    };
    const auto matches = [&] {
      // Such a rule has nothing but restricted hosts, so it matches exactly when none of them
      // names this host.
      return generic.ByRestrictedHosts ? !isNamed(generic.Rule.get())
                                       : generic.Rule->Match(request, host);
    };
    const bool applies = !allowlisted() && (generic.EveryPage || matches());
    if (page.Target == TTarget::Appended) {
      if (applies) result.Append(generic.Rule);
    } else if (!applies) {
      (page.Target == TTarget::Generic ? leftOut.Generic : leftOut.GenericExtCss)
          .push_back(page.Position);
    }
  }
  if (!plan.Shared->Generic.empty() || !plan.Shared->GenericExtCss.empty()) {
    result.ShareGeneric(plan.Shared, std::move(leftOut));
  }
}

void TCosmeticLookupTable::AppendSpecific(const IRequest& request, const TDomainListHost& host,
                                          ICosmeticContentResult& result) const {
  for (ICosmeticRulePtr& rule : FindByHostname(request, host)) {
    // The rule is moved only after the check has read it. That is allowed because the list is this
    // call's own and not part of the plan.
    if (!IsAllowlisted(request, host, *rule)) result.Append(std::move(rule));
  }
}

void TCosmeticLookupTable::CollectMatching(std::span<const int> indexes, const IRequest& request,
                                           const TDomainListHost& host,
                                           TCosmeticRuleList& result) const {
  for (const int index : indexes) {
    ICosmeticRulePtr rule = storage_->RetrieveCosmeticRule(index);
    // The rule may be null: AddRule keyed the line by its domain list without parsing the rest.
    if (rule && !rule->IsAllowlist() && rule->Match(request, host)) {
      result.push_back(std::move(rule));
    }
  }
}

TCosmeticRuleList TCosmeticLookupTable::FindByHostname(const IRequest& request,
                                                       const TDomainListHost& host) const {
  TCosmeticRuleList result;
  const TSharedPlan& plan = Shared();
  for (const std::string_view level : request.GetSubdomains()) {
    // With keys {3, 7, 7, 9}, key 7 gives the range from 1 to 3, so the two indexes at positions 1
    // and 2 of HostIndexes are tried. A key that is not there gives an empty range.
    const auto [first, last] =
        std::equal_range(plan.HostKeys.begin(), plan.HostKeys.end(), KeyOf(level));
    CollectMatching(std::span(plan.HostIndexes)
                        .subspan(static_cast<std::size_t>(first - plan.HostKeys.begin()),
                                 static_cast<std::size_t>(last - first)),
                    request, host, result);
  }
  // The keyed rules that some entry may name the host by: the others cannot match.
  std::vector<std::uint32_t> candidates;
  const auto collect = [&](std::string_view tail) {
    const std::uint32_t key = KeyOf(tail);
    for (auto at = std::lower_bound(plan.WildcardKeys.begin(), plan.WildcardKeys.end(),
                                    std::pair(key, std::uint32_t{0}));
         at != plan.WildcardKeys.end() && at->first == key; ++at) {
      candidates.push_back(at->second);
    }
  };
  if (!plan.WildcardKeys.empty()) {
    ForEachDotTail(host.Host(), collect);
    if (const std::optional<std::string>& wildcard = host.WildcardForm()) {
      ForEachDotTail(*wildcard, collect);
    }
    // Two tails may yield the same position; the repeat does no harm, since the list is only
    // searched.
    std::sort(candidates.begin(), candidates.end());
  }
  // Runs over the rules and not over the candidates, so matches keep the order of the plan, a rule
  // is added once at most, and rules without keys are tried too.
  for (std::uint32_t i = 0; i < plan.WildcardRules.size(); ++i) {
    if (plan.WildcardKeyed[i] && !std::binary_search(candidates.begin(), candidates.end(), i)) {
      continue;
    }
    const ICosmeticRulePtr& rule = plan.WildcardRules[i];
    if (rule->Match(request, host)) result.push_back(rule);
  }
  return result;
}

bool TCosmeticLookupTable::IsAllowlistedByContent(std::string_view key, const IRequest& request,
                                                  const TDomainListHost& host) const {
  const auto found = allowlist_.find(key);
  if (found == allowlist_.end()) return false;
  // A generic exception counts only where its own domains allow it («~a.example#@#...»).
  for (const ICosmeticRulePtr& rule : found->second) {
    if (rule->Match(request, host)) return true;
  }
  return false;
}

// Decides for one rule and one page what ExceptionsFor prepares for generic rules, trying the same
// keys in the same order. It stops at the first exception that matches, so the scriptlet's
// parameters are read only if no exception for every scriptlet applies.
bool TCosmeticLookupTable::IsAllowlisted(const IRequest& request, const TDomainListHost& host,
                                         const ICosmeticRule& rule) const {
  if (allowlist_.empty()) return false;
  if (rule.IsScriptlet()) {
    if (IsAllowlistedByContent("", request, host)) return true;
    const IScriptletParamsPtr params = rule.GetScriptletParams();
    if (params->GetName()) {
      if (IsAllowlistedByContent(*params->GetName(), request, host)) return true;
      if (!params->GetArgs().empty() && IsAllowlistedByContent(params->ToString(), request, host)) {
        return true;
      }
    }
  }
  return IsAllowlistedByContent(rule.GetContent(), request, host);
}

}  // namespace veq
