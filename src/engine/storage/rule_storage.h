#pragma once
// The one place the engine gets rule objects from. It holds the rule lists of one engine build,
// numbers every rule line with a storage index (see TRuleStorageScanner), and turns an index
// back into a parsed rule on demand, caching it. Scanned once on the build thread; retrieval
// then runs on many matching threads at once.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/cosmetic/cosmetic_rule.h"
#include "engine/cosmetic/host_rule.h"
#include "engine/storage/rule_list.h"
#include "engine/storage/rule_storage_scanner.h"
#include "foundation/thread_dict.h"
#include "rules/network_rule.h"

namespace veq {

class IRuleStorage {
 public:
  virtual ~IRuleStorage() = default;
  // A scanner over all lists; it becomes the one that maps storage indexes back.
  virtual IRuleStorageScannerPtr CreateScanner(std::uint8_t scannerType) = 0;
  // None for a list id the storage does not hold.
  virtual std::optional<std::string> RetrieveRuleText(int listId, int ruleIndex) const = 0;
  // No list of this system keeps an extended text: always none.
  virtual std::optional<std::string> RetrieveExtendedRuleText(int listId, int ruleIndex) const = 0;
  virtual int GetListId(int storageIndex) const = 0;
  // Null when the line yields no rule, or yields a network rule with an advanced modifier
  // from a list that ignores those. Raises VeqRulesException before CreateScanner.
  virtual IRulePtr RetrieveRule(int storageIndex, bool ignoreHost) const = 0;
  virtual INetworkRulePtr RetrieveNetworkRule(int storageIndex) const = 0;
  virtual IHostRulePtr RetrieveHostRule(int storageIndex) const = 0;
  virtual ICosmeticRulePtr RetrieveCosmeticRule(int storageIndex) const = 0;
  // The cosmetic rule parsed anew and not cached: for a build that keeps the rule itself and
  // never asks for that index again.
  virtual ICosmeticRulePtr ParseCosmeticRule(int storageIndex) const = 0;
  virtual int GetCachedRulesCount() const = 0;
};
using IRuleStoragePtr = std::shared_ptr<IRuleStorage>;

class TRuleStorage final : public IRuleStorage {
 public:
  // Raises VeqRulesException "Duplicate list ID: N" when two lists share an id.
  explicit TRuleStorage(std::vector<IRuleListPtr> lists);

  IRuleStorageScannerPtr CreateScanner(std::uint8_t scannerType) override;
  std::optional<std::string> RetrieveRuleText(int listId, int ruleIndex) const override;
  std::optional<std::string> RetrieveExtendedRuleText(int listId, int ruleIndex) const override;
  int GetListId(int storageIndex) const override;
  IRulePtr RetrieveRule(int storageIndex, bool ignoreHost) const override;
  INetworkRulePtr RetrieveNetworkRule(int storageIndex) const override;
  IHostRulePtr RetrieveHostRule(int storageIndex) const override;
  ICosmeticRulePtr RetrieveCosmeticRule(int storageIndex) const override;
  ICosmeticRulePtr ParseCosmeticRule(int storageIndex) const override;
  int GetCachedRulesCount() const override { return static_cast<int>(cache_.Count()); }

 private:
  const IRuleStorageScanner& Scanner() const;
  // The line's rule parsed, and its list; null when the line yields none.
  IRulePtr Parse(int storageIndex, bool ignoreHost, const IRuleList*& list) const;

  std::vector<IRuleListPtr> lists_;
  std::unordered_map<int, IRuleListPtr> listsById_;
  mutable TThreadDictObj<int, IRulePtr> cache_;
  // Indexes refused as unsafe, so that a lookup table reaching them again does not re-parse.
  mutable TThreadDictObj<int, bool> refused_;
  IRuleStorageScannerPtr scanner_;
};

}  // namespace veq
