/*
 * Files a rule under each permitted domain or refuses it whole; lookups then try the request's
 * host levels and source levels.
 */
#include "engine/lookup/domains_lookup_table.h"

#include <vector>

#include "rules/modifiers/domain_modifier.h"

namespace veq {

bool TDomainsLookupTable::TryAdd(const TRuleParts& parts, int storageIndex) {
  if (!parts.HasDomains) return false;
  const std::string_view value =
      parts.Text.substr(static_cast<std::size_t>(parts.DomainsStart),
                        static_cast<std::size_t>(parts.DomainsEnd - parts.DomainsStart));
  // Collected first, because a later entry can still refuse the rule after earlier ones passed.
  std::vector<std::string_view> permitted;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = value.find('|', start);
    // For the last entry bar is npos, and substr cuts the oversized length to what remains.
    const std::string_view item = value.substr(start, bar - start);
    if (IsWildcardOrRegexDomain(item)) return false;
    if (!item.starts_with('~')) permitted.push_back(item);
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (permitted.empty()) return false;
  for (const std::string_view item : permitted) buckets_.Add(item, storageIndex);
  // Counts rules, not entries: «a.com|b.com» makes two Add calls but counts one.
  ++count_;
  return true;
}

void TDomainsLookupTable::AppendMatches(const IRequest& request, TNetworkRules& result) const {
  if (request.GetSourceHostname().empty()) return;
  buckets_.Resolve(request.GetSubdomainKeys(), request, result);
  // Equal hosts would resolve the same levels again and append their matches twice.
  if (request.GetHostname() != request.GetSourceHostname()) {
    buckets_.Resolve(request.GetSourceSubdomainKeys(), request, result);
  }
}

}  // namespace veq
