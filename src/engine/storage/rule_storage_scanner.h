#pragma once
// Scans all lists of a rule storage as one sequence and numbers every rule line with its
// storage index: its list's base (the summed text lengths of the lists before it) plus its rule
// index. A list's base is registered when the scan reaches it.

#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/rule_scanner.h"
#include "rules/indexed_rule_parts.h"
#include "rules/rule.h"

namespace veq {

class IRuleStorageScanner {
 public:
  virtual ~IRuleStorageScanner() = default;
  virtual bool Scan() = 0;
  // A copy of the current line's parts that outlives the scan; null when there is no current
  // line.
  virtual IIndexedStorageRulePartsPtr GetRuleParts() const = 0;
  // The current line's parts lent until the next Scan, with its storage index; null when there
  // is no current line. What a build reads of each line, without a copy.
  virtual const TRuleParts* LendRuleParts(int& storageIndex) const = 0;
  // Null when there is no current line or it yields no rule.
  virtual IIndexedStorageRulePtr GetRule() const = 0;
  // The list id and rule index of a storage index.
  virtual std::pair<int, int> ToListIndex(int storageIndex) const = 0;
};
using IRuleStorageScannerPtr = std::shared_ptr<IRuleStorageScanner>;

class TRuleStorageScanner final : public IRuleStorageScanner {
 public:
  explicit TRuleStorageScanner(std::vector<IRuleScannerPtr> scanners);

  bool Scan() override;
  IIndexedStorageRulePartsPtr GetRuleParts() const override;
  const TRuleParts* LendRuleParts(int& storageIndex) const override;
  IIndexedStorageRulePtr GetRule() const override;
  std::pair<int, int> ToListIndex(int storageIndex) const override;

 private:
  void Register(int listId);
  // Raises VeqRulesException for a list the scan has not reached.
  int BaseOf(int listId) const;

  std::vector<IRuleScannerPtr> scanners_;
  IRuleScannerPtr current_;
  int currentIndex_ = -1;
  int total_ = 0;
  std::vector<int> listIds_;
  std::vector<int> listBases_;
};

}  // namespace veq
