#pragma once
// The small immutable records that carry a line's TRuleParts with its index between the list
// scanner, the rule storage and the engines, before the line is parsed into a rule.

#include <memory>
#include <string>

#include "rules/rule_parts.h"

namespace veq {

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
