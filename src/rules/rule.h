#pragma once
// IRule, the base of every parsed rule (network, cosmetic, host), and the small immutable
// records that carry a rule or a line's TRuleParts with its index between the list scanner,
// the rule storage and the engines.

#include <memory>
#include <string>

#include "rules/rule_parts.h"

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

// A line's parts with its index in its list and the list's id. The parts handed out view the
// holder's own copy of the line: valid while the holder lives, whatever became of the buffer
// the line was scanned from.
class IIndexedRuleParts {
 public:
  virtual ~IIndexedRuleParts() = default;
  virtual TRuleParts GetRuleParts() const = 0;
  virtual int GetRuleIndex() const = 0;
  virtual int GetFilterListId() const = 0;
};
using IIndexedRulePartsPtr = std::shared_ptr<const IIndexedRuleParts>;

// As IIndexedRuleParts, with the storage index in place of the list index.
class IIndexedStorageRuleParts {
 public:
  virtual ~IIndexedStorageRuleParts() = default;
  virtual TRuleParts GetRuleParts() const = 0;
  virtual int GetStorageIndex() const = 0;
  virtual int GetFilterListId() const = 0;
};
using IIndexedStorageRulePartsPtr = std::shared_ptr<const IIndexedStorageRuleParts>;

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

// Parts that keep their own copy of the line's text.
class TOwnedRuleParts {
 public:
  explicit TOwnedRuleParts(const TRuleParts& parts);
  TOwnedRuleParts(const TOwnedRuleParts&) = delete;
  TOwnedRuleParts& operator=(const TOwnedRuleParts&) = delete;
  const TRuleParts& Parts() const { return parts_; }

 private:
  std::string text_;
  TRuleParts parts_;
};

class TIndexedRuleParts final : public IIndexedRuleParts {
 public:
  TIndexedRuleParts(const TRuleParts& parts, int ruleIndex, int filterListId)
      : parts_(parts), ruleIndex_(ruleIndex), filterListId_(filterListId) {}
  TRuleParts GetRuleParts() const override { return parts_.Parts(); }
  int GetRuleIndex() const override { return ruleIndex_; }
  int GetFilterListId() const override { return filterListId_; }

 private:
  TOwnedRuleParts parts_;
  int ruleIndex_;
  int filterListId_;
};

class TIndexedStorageRuleParts final : public IIndexedStorageRuleParts {
 public:
  TIndexedStorageRuleParts(const TRuleParts& parts, int storageIndex, int filterListId)
      : parts_(parts), storageIndex_(storageIndex), filterListId_(filterListId) {}
  TRuleParts GetRuleParts() const override { return parts_.Parts(); }
  int GetStorageIndex() const override { return storageIndex_; }
  int GetFilterListId() const override { return filterListId_; }

 private:
  TOwnedRuleParts parts_;
  int storageIndex_;
  int filterListId_;
};

}  // namespace veq
