#include "engine/cosmetic/cosmetic_result.h"

#include <utility>

namespace veq {

void TCosmeticStylesResult::Append(ICosmeticRulePtr rule) {
  const bool generic = rule->IsGeneric();
  if (rule->IsExtendedCss()) {
    (generic ? genericExtCss_ : specificExtCss_).push_back(std::move(rule));
  } else {
    (generic ? generic_ : specific_).push_back(std::move(rule));
  }
}

template <class TInterface>
void TCosmeticScopedResult<TInterface>::Append(ICosmeticRulePtr rule) {
  (rule->IsGeneric() ? generic_ : specific_).push_back(std::move(rule));
}

template <class TInterface>
TCosmeticRuleList TCosmeticScopedResult<TInterface>::GetAllRules() const {
  TCosmeticRuleList all;
  all.reserve(generic_.size() + specific_.size());
  all.insert(all.end(), generic_.begin(), generic_.end());
  all.insert(all.end(), specific_.begin(), specific_.end());
  return all;
}

template class TCosmeticScopedResult<ICosmeticScriptsResult>;
template class TCosmeticScopedResult<ICosmeticHtmlResult>;

}  // namespace veq
