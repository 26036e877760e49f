#pragma once
// One filter list as the engine holds it: its id, its whole text and the loading flags of an
// untrusted list. Immutable, so any thread may read it; rules are re-read from the text by their
// rule index (the offset of their line).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/storage/rule_scanner.h"

namespace veq {

inline constexpr int kMaxListId = 1000000;

class IRuleList {
 public:
  virtual ~IRuleList() = default;
  virtual int GetId() const = 0;
  // Network rules with an advanced modifier are refused when retrieved.
  virtual bool IgnoreUnsafe() const = 0;
  virtual IRuleScannerPtr NewScanner(std::uint8_t scannerType) const = 0;
  // The trimmed rest of the line that begins at `ruleIndex`, up to LF, FF or CR; none outside
  // the text or for an empty piece.
  virtual std::optional<std::string> RetrieveRuleText(int ruleIndex) const = 0;
};
using IRuleListPtr = std::shared_ptr<const IRuleList>;

class TStringRuleList final : public IRuleList {
 public:
  // Raises VeqRulesException for a list id of kMaxListId or more.
  TStringRuleList(int listId, std::string text, bool ignoreCosmetic, bool ignoreJS,
                  bool ignoreUnsafe);

  int GetId() const override { return listId_; }
  bool IgnoreUnsafe() const override { return ignoreUnsafe_; }
  IRuleScannerPtr NewScanner(std::uint8_t scannerType) const override;
  std::optional<std::string> RetrieveRuleText(int ruleIndex) const override;
  // The whole text, shared with whoever keeps it past the list.
  const std::shared_ptr<const std::string>& Text() const { return text_; }

 private:
  int listId_;
  std::shared_ptr<const std::string> text_;
  bool ignoreCosmetic_;
  bool ignoreJS_;
  bool ignoreUnsafe_;
};

}  // namespace veq
