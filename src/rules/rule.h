#pragma once
// IRule, the base of every parsed rule (network, cosmetic, host), and the small immutable
// records that carry a rule with its index between the list scanner, the rule storage and the
// engines (indexed_rule_parts.h carries a line's TRuleParts the same way).

#include <memory>
#include <string>
#include <utility>

namespace veq {

class IRule {
 public:
  virtual ~IRule() = default;
  virtual int GetRuleIndex() const = 0;  // the rule's index within its list
  virtual std::string GetText() const = 0;
  virtual int GetFilterListId() const = 0;
};
using IRulePtr = std::shared_ptr<const IRule>;

// A rule with its index in its list.
class IIndexedRule {
 public:
  virtual ~IIndexedRule() = default;
  virtual IRulePtr GetRule() const = 0;
  virtual int GetRuleIndex() const = 0;
};
using IIndexedRulePtr = std::shared_ptr<const IIndexedRule>;

// A rule with its storage index (its list's base plus its index in the list).
class IIndexedStorageRule {
 public:
  virtual ~IIndexedStorageRule() = default;
  virtual IRulePtr GetRule() const = 0;
  virtual int GetStorageIndex() const = 0;
};
using IIndexedStorageRulePtr = std::shared_ptr<const IIndexedStorageRule>;

class TIndexedRule final : public IIndexedRule {
 public:
  TIndexedRule(IRulePtr rule, int ruleIndex) : rule_(std::move(rule)), ruleIndex_(ruleIndex) {}
  IRulePtr GetRule() const override { return rule_; }
  int GetRuleIndex() const override { return ruleIndex_; }

 private:
  IRulePtr rule_;
  int ruleIndex_;
};

class TIndexedStorageRule final : public IIndexedStorageRule {
 public:
  TIndexedStorageRule(IRulePtr rule, int storageIndex)
      : rule_(std::move(rule)), storageIndex_(storageIndex) {}
  IRulePtr GetRule() const override { return rule_; }
  int GetStorageIndex() const override { return storageIndex_; }

 private:
  IRulePtr rule_;
  int storageIndex_;
};

}  // namespace veq
