#include "engine/lookup/rule_slot.h"

#include <exception>

namespace veq {

const INetworkRule* TRuleFetcher::FetchFromStorage(const TRuleSlot& slot) const {
  INetworkRulePtr rule;
  try {
    rule = storage_->RetrieveNetworkRule(slot.storageIndex_);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!rule) return nullptr;
  const INetworkRulePtr* kept;
  {
    std::lock_guard lock(keptLock_);
    kept = &kept_.emplace_back(std::move(rule));
  }
  // Of two threads filling one slot the first wins; the other's copy stays kept and unused.
  const INetworkRulePtr* expected = nullptr;
  if (slot.rule_.compare_exchange_strong(expected, kept, std::memory_order_acq_rel)) {
    expected = kept;
  }
  slot.raw_.store(expected->get(), std::memory_order_release);
  return expected->get();
}

}  // namespace veq
