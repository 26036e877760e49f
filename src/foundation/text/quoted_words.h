#pragma once
// Splits a command line into words the way systemd unit files and desktop entries write them:
// blanks separate words, a double-quoted part keeps its blanks, and inside quotes "\" takes the
// next character as it is.

#include <string>
#include <string_view>
#include <vector>

namespace veq {

// With `percentPairs`, "%%" inside quotes is one "%" (a systemd specifier escape).
std::vector<std::string> SplitQuotedWords(std::string_view line, bool percentPairs = false);

}  // namespace veq
