#pragma once
// Walks one filter list line by line and hands out the lines that hold a rule of a wanted kind,
// split into TRuleParts but not parsed. A rule is addressed by its rule index: the offset of its
// raw line in the list text. Forward only; a scanner belongs to the thread that scans.

#include <cstdint>
#include <memory>

#include "engine/storage/line_reader.h"
#include "rules/indexed_rule_parts.h"
#include "rules/rule.h"
#include "rules/rule_parts.h"

namespace veq {

// The rule kinds a scanner gives out.
enum TScannerType : std::uint8_t {
  stNetworkRules = 1,
  stCosmeticRules = 2,
  stHostRules = 4,
};

class IRuleScanner {
 public:
  virtual ~IRuleScanner() = default;
  // Moves to the next line that holds a rule of a wanted kind; false at the end of the text.
  virtual bool Scan() = 0;
  // A copy of the current line's parts that outlives the scan; null before the first successful
  // Scan.
  virtual IIndexedRulePartsPtr GetRuleParts() const = 0;
  // The current line's parts lent: they view the list's text and hold until the next Scan. Null
  // before the first successful Scan.
  virtual const TRuleParts* LendRuleParts() const = 0;
  // The current line's rule index; 0 before the first successful Scan.
  virtual int GetRuleIndex() const = 0;
  // The current line parsed anew; null before the first Scan or when the line yields no rule.
  virtual IIndexedRulePtr GetRule() const = 0;
  virtual int GetListId() const = 0;
  virtual int GetDataLength() const = 0;
};
using IRuleScannerPtr = std::shared_ptr<IRuleScanner>;

struct TRuleScannerOptions {
  std::uint8_t ScannerType = stNetworkRules | stCosmeticRules;
  bool IgnoreCosmetic = false;  // the list's own flag
  // Script rules and scriptlets, which an untrusted list must not bring in.
  bool IgnoreJS = false;
};

class TRuleScanner final : public IRuleScanner {
 public:
  TRuleScanner(ILineReaderPtr reader, int listId, const TRuleScannerOptions& options);

  bool Scan() override;
  IIndexedRulePartsPtr GetRuleParts() const override;
  const TRuleParts* LendRuleParts() const override {
    return hasCurrent_ ? &currentParts_ : nullptr;
  }
  int GetRuleIndex() const override { return currentRuleIndex_; }
  IIndexedRulePtr GetRule() const override;
  int GetListId() const override { return listId_; }
  int GetDataLength() const override { return reader_->GetDataLength(); }

 private:
  bool IsIgnored(const TRuleParts& parts) const;

  int listId_;
  bool ignoreCosmetic_;
  bool ignoreJS_;
  bool ignoreNetwork_;
  bool ignoreHost_;
  ILineReaderPtr reader_;
  bool hasCurrent_ = false;
  TRuleParts currentParts_;
  int currentRuleIndex_ = 0;
};

}  // namespace veq
