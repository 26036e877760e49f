#pragma once
// What the html5lib suites' inputs and outputs spell differently from the bytes the scanner
// reads: the standard's input preprocessing and the U+FFFD a browser reads for NUL.

#include <string>
#include <string_view>

namespace veq::test {

// CR LF and a lone CR read as LF, before any tokenizing.
inline std::string Html5libPreprocess(std::string_view input) {
  std::string text;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] != '\r') {
      text += input[i];
    } else if (i + 1 >= input.size() || input[i + 1] != '\n') {
      text += '\n';
    }
  }
  return text;
}

// Every NUL as U+FFFD, as a browser reads it where the standard replaces it.
inline std::string Html5libReplaceNul(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\0') {
      text += "\xEF\xBF\xBD";
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace veq::test
