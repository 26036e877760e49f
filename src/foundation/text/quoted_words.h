#pragma once
// Splits a command line into words the way systemd unit files and desktop entries write them:
// blanks separate words, a double-quoted part keeps its blanks, and inside quotes "\" takes the
// next character as it is. Quotes a word for a shell command shown to a user.

#include <string>
#include <string_view>
#include <vector>

namespace veq {

// With `percentPairs`, "%%" inside quotes is one "%" (a systemd specifier escape).
std::vector<std::string> SplitQuotedWords(std::string_view line, bool percentPairs = false);

// `word` as the shell reads it back whole: in single quotes, a single quote as '\'' and a control
// character as $'\xNN' (bash's quoting), so that no byte of it reaches the terminal raw.
std::string ShellWord(std::string_view word);

}  // namespace veq
