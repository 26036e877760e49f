#pragma once
// The value of $hls: which media segments to remove from an HLS playlist (see
// rules/content/hls_playlist.h). «/expression/flags» searches the segment's URI line, or with the
// flag "t" its tag lines, case-insensitively with "i"; any other value is a URL pattern matched
// against the URI line. "\," "\/" and "\$" stand for the character after the backslash.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/thread_regex.h"
#include "rules/modifiers/advanced_modifier.h"
#include "rules/pattern.h"

namespace veq {

class IHlsModifier : public IAdvancedModifier {
 public:
  // True when the segment is to go. `tagTexts` are its whole tag lines: those since the previous
  // URI line, then the sticky tags in force. Never raises.
  virtual bool Matches(std::string_view uriLine,
                       const std::vector<std::string_view>& tagTexts) const = 0;
};
using IHlsModifierPtr = std::shared_ptr<const IHlsModifier>;

class THlsModifier final : public IHlsModifier {
 public:
  // Raises VeqRulesException "Invalid $hls rule, value must not be empty" (an empty value on a
  // blocking rule; an allowlist rule's empty value matches nothing), "Invalid $hls regexp value:
  // \"%s\"" (not exactly «/expression/flags»), "Invalid $hls regular expression flags: \"%s\""
  // (a flag other than "i" and "t", or one given twice) and "Invalid regular expression:
  // \"%s\"".
  THlsModifier(std::string_view value, bool isAllowlist);

  const std::string& GetValue() const override { return value_; }
  bool Matches(std::string_view uriLine,
               const std::vector<std::string_view>& tagTexts) const override;

 private:
  std::string value_;
  bool isAllowlist_;
  bool isRegex_ = false;
  bool matchTags_ = false;
  IPatternPtr pattern_;
  TThreadRegex regex_;
};

}  // namespace veq
