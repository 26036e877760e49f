/*
 * Each scanner's reader receives the pointer to the one shared text, so scanning and later
 * retrieval by offset work on the same characters.
 */
#include "engine/storage/rule_list.h"

#include <utility>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"

namespace veq {

TStringRuleList::TStringRuleList(int listId, std::string text, bool ignoreCosmetic, bool ignoreJS,
                                 bool ignoreUnsafe)
    : listId_(listId),
      text_(std::make_shared<const std::string>(std::move(text))),
      ignoreCosmetic_(ignoreCosmetic),
      ignoreJS_(ignoreJS),
      ignoreUnsafe_(ignoreUnsafe) {
  if (listId >= kMaxListId) {
    throw VeqRulesException("Invalid list identifier, it must be less than " +
                            std::to_string(kMaxListId));
  }
}

IRuleScannerPtr TStringRuleList::NewScanner(std::uint8_t scannerType) const {
  return std::make_shared<TRuleScanner>(
      std::make_shared<TStringLineReader>(text_), listId_,
      TRuleScannerOptions{scannerType, ignoreCosmetic_, ignoreJS_});
}

// In a text of «||a.com^», LF and «##.ad», index 9 gives «##.ad», while index 8, the break itself,
// gives none.
std::optional<std::string> TStringRuleList::RetrieveRuleText(int ruleIndex) const {
  const std::string_view text = *text_;
  if (ruleIndex < 0 || ruleIndex >= static_cast<int>(text.size())) return std::nullopt;
  int breakLength = 0;
  const int end = TStringUtils::FindNextLineBreakIndex(text, ruleIndex, breakLength);
  // Only a zero-length piece counts as none; a line of blanks gets past this test and comes back
  // as an empty string.
  if (end == ruleIndex) return std::nullopt;
  return std::string(TStringUtils::Trim(
      text.substr(static_cast<std::size_t>(ruleIndex), static_cast<std::size_t>(end - ruleIndex))));
}

}  // namespace veq
