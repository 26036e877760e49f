/*
 * Maps a storage index to a list and an offset through the current scanner, re-reads that line
 * from the list and parses it. RetrieveRule adds the cache and the refusal of unsafe network rules
 * on top of Parse, and the typed getters narrow its result. CreateScanner must come first, and a
 * list's indexes map back correctly only once the scan has reached that list.
 */
#include "engine/storage/rule_storage.h"

#include <utility>

#include "engine/storage/rule_factory.h"
#include "foundation/exceptions.h"

namespace veq {

TRuleStorage::TRuleStorage(std::vector<IRuleListPtr> lists) : lists_(std::move(lists)) {
  for (const IRuleListPtr& list : lists_) {
    // try_emplace leaves an existing entry alone and reports false, which is how a repeated id is
    // noticed.
    if (!listsById_.try_emplace(list->GetId(), list).second) {
      throw VeqRulesException("Duplicate list ID: " + std::to_string(list->GetId()));
    }
  }
}

IRuleStorageScannerPtr TRuleStorage::CreateScanner(std::uint8_t scannerType) {
  std::vector<IRuleScannerPtr> scanners;
  scanners.reserve(lists_.size());
  // Scanners follow the order of the lists, and that order decides each list's base and so every
  // storage index.
  for (const IRuleListPtr& list : lists_) scanners.push_back(list->NewScanner(scannerType));
  scanner_ = std::make_shared<TRuleStorageScanner>(std::move(scanners));
  return scanner_;
}

std::optional<std::string> TRuleStorage::RetrieveRuleText(int listId, int ruleIndex) const {
  const auto it = listsById_.find(listId);
  if (it == listsById_.end()) return std::nullopt;
  return it->second->RetrieveRuleText(ruleIndex);
}

std::optional<std::string> TRuleStorage::RetrieveExtendedRuleText(int /*listId*/,
                                                                  int /*ruleIndex*/) const {
  return std::nullopt;
}

const IRuleStorageScanner& TRuleStorage::Scanner() const {
  if (!scanner_) throw VeqRulesException("RuleStorageScanner has not been created");
  return *scanner_;
}

int TRuleStorage::GetListId(int storageIndex) const {
  return Scanner().ToListIndex(storageIndex).first;
}

// Sets `list` before reading the text, so it is non-null whenever a rule is returned; RetrieveRule
// relies on this when it dereferences `list`. Parse errors are ignored and give null.
IRulePtr TRuleStorage::Parse(int storageIndex, bool ignoreHost, const IRuleList*& list) const {
  const auto [listId, ruleIndex] = Scanner().ToListIndex(storageIndex);
  const auto it = listsById_.find(listId);
  if (it == listsById_.end()) return nullptr;
  list = it->second.get();
  const std::optional<std::string> text = list->RetrieveRuleText(ruleIndex);
  if (!text) return nullptr;
  return CreateRule(*text, listId, ruleIndex, false, false, ignoreHost, true);
}

IRulePtr TRuleStorage::RetrieveRule(int storageIndex, bool ignoreHost) const {
  Scanner();  // raises before CreateScanner, even for a cached index
  IRulePtr rule;
  if (cache_.TryGetValue(storageIndex, rule)) return rule;
  if (refused_.ContainsKey(storageIndex)) return nullptr;
  const IRuleList* list = nullptr;
  rule = Parse(storageIndex, ignoreHost, list);
  if (!rule) return nullptr;
  // The check needs the parsed rule, because the modifier is not known from the index. Cosmetic
  // and host rules fail the cast and pass on to the cache.
  if (list->IgnoreUnsafe()) {
    const auto* network = dynamic_cast<const INetworkRule*>(rule.get());
    if (network != nullptr && network->HasAdvancedModifier()) {
      refused_.AddOrSetValue(storageIndex, true);
      return nullptr;
    }
  }
  // The lookup and this store are separate steps, so two threads that miss together may both parse
  // the line; each returns the rule it parsed.
  cache_.AddOrSetValue(storageIndex, rule);
  return rule;
}

INetworkRulePtr TRuleStorage::RetrieveNetworkRule(int storageIndex) const {
  // The cast gives null when the line holds a rule of another kind, so a caller must test the
  // result even for an index that exists.
  return std::dynamic_pointer_cast<const INetworkRule>(RetrieveRule(storageIndex, true));
}

IHostRulePtr TRuleStorage::RetrieveHostRule(int storageIndex) const {
  return std::dynamic_pointer_cast<const IHostRule>(RetrieveRule(storageIndex, false));
}

ICosmeticRulePtr TRuleStorage::RetrieveCosmeticRule(int storageIndex) const {
  return std::dynamic_pointer_cast<const ICosmeticRule>(RetrieveRule(storageIndex, true));
}

// Skips the unsafe check as well as the cache, which loses nothing here: that check refuses
// network rules only, and the cast already turns those into null.
ICosmeticRulePtr TRuleStorage::ParseCosmeticRule(int storageIndex) const {
  const IRuleList* list = nullptr;
  return std::dynamic_pointer_cast<const ICosmeticRule>(Parse(storageIndex, true, list));
}

}  // namespace veq
