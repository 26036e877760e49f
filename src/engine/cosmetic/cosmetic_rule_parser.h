#pragma once
// Splits a cosmetic rule line at its marker into the pattern before it, the marker and the
// content after it.

#include <string>
#include <string_view>

namespace veq {

struct TResultTextByMarker {
  std::string Pattern;  // untrimmed; empty when the marker opens the line
  std::string Marker;   // as in the marker table
  std::string Content;  // without characters up to U+0020 at either end
};

// Raises VeqRulesException "Not a cosmetic rule" when the line holds no marker and "Rule content
// is empty" when nothing but blanks and controls follows it.
TResultTextByMarker SplitByMarker(std::string_view ruleText);

}  // namespace veq
