#include "engine/lookup/rule_slot.h"

#include <exception>

namespace veq {

// The rule's type and $third-party options as TRuleSlot::MayMatch tests them, the same tests
// that open its Match, and the last run of its shortcut for TRuleSlot::MayHold.
std::uint32_t TRuleFetcher::GateOf(const INetworkRule& rule) {
  const std::uint16_t permitted = rule.GetPermittedRequestTypes();
  std::uint32_t gate = (permitted != 0 ? permitted : 0xFFFFU) & ~rule.GetRestrictedRequestTypes();
  if (rule.IsOptionEnabled(TNetworkRuleOption::optThirdParty)) gate |= TRuleSlot::kThirdPartyOnly;
  if (rule.IsOptionDisabled(TNetworkRuleOption::optThirdParty)) {
    gate |= TRuleSlot::kFirstPartyOnly;
  }
  const std::string& shortcut = rule.GetShortcut();
  if (shortcut.size() >= 4) {
    gate |= TRuleSlot::kHasGram | TUrlGrams::GramOf(shortcut.data() + shortcut.size() - 4)
                                      << TRuleSlot::kGramShift;
  }
  return gate | TRuleSlot::kKnown;
}

const INetworkRule* TRuleFetcher::FetchFromStorage(const TRuleSlot& slot) const {
  INetworkRulePtr rule;
  try {
    rule = storage_->RetrieveNetworkRule(slot.StorageIndex());
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!rule) return nullptr;
  const INetworkRule* kept = rule.get();
  {
    std::lock_guard lock(keptLock_);
    kept_.push_back(std::move(rule));
  }
  // Of two threads filling one slot the first wins; the other's copy stays kept and unused.
  const INetworkRule* expected = nullptr;
  if (slot.raw_.compare_exchange_strong(expected, kept, std::memory_order_acq_rel)) {
    expected = kept;
  }
  slot.gate_.fetch_or(GateOf(*expected), std::memory_order_relaxed);
  return expected;
}

}  // namespace veq
