/*
 * Sorts a page's cosmetic rules into lists on Append and joins them with the engine's shared
 * generic rules on reading. ShareGeneric only stores the shared set and the left-out positions;
 * the generic getters combine them with the page's own rules when asked, so Append and
 * ShareGeneric may come in either order.
 */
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

void TCosmeticStylesResult::ShareGeneric(TSharedGenericRulesPtr shared, TGenericLeftOut leftOut) {
  shared_ = std::move(shared);
  leftOut_ = std::move(leftOut);
}

TCosmeticRuleView TCosmeticStylesResult::GetGeneric() const {
  if (!shared_) return generic_;
  // The view is handed addresses inside the shared set and this result's leftOut_, so ShareGeneric
  // must not replace them while a view is in use.
  return {&shared_->Generic, &leftOut_.Generic, generic_};
}

TCosmeticRuleView TCosmeticStylesResult::GetGenericExtCss() const {
  if (!shared_) return genericExtCss_;
  return {&shared_->GenericExtCss, &leftOut_.GenericExtCss, genericExtCss_};
}

template <class TInterface>
void TCosmeticScopedResult<TInterface>::Append(ICosmeticRulePtr rule) {
  (rule->IsGeneric() ? generic_ : specific_).push_back(std::move(rule));
}

template <class TInterface>
void TCosmeticScopedResult<TInterface>::ShareGeneric(TSharedGenericRulesPtr shared,
                                                     TGenericLeftOut leftOut) {
  shared_ = std::move(shared);
  leftOut_ = std::move(leftOut);
}

template <class TInterface>
TCosmeticRuleView TCosmeticScopedResult<TInterface>::GetGeneric() const {
  if (!shared_) return generic_;
  return {&shared_->Generic, &leftOut_.Generic, generic_};
}

template <class TInterface>
TCosmeticRuleList TCosmeticScopedResult<TInterface>::GetAllRules() const {
  const TCosmeticRuleView generic = GetGeneric();
  TCosmeticRuleList all;
  all.reserve(generic.size() + specific_.size());
  all.insert(all.end(), generic.begin(), generic.end());
  all.insert(all.end(), specific_.begin(), specific_.end());
  return all;
}

// The member templates are defined in this .cpp, so a further interface needs its own
// instantiation here.
template class TCosmeticScopedResult<ICosmeticScriptsResult>;
template class TCosmeticScopedResult<ICosmeticHtmlResult>;

}  // namespace veq
