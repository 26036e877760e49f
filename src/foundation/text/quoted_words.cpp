/*
 * SplitQuotedWords makes one pass over the line with two flags, one for being inside quotes and
 * one for having begun a word. ShellWord goes the other way and builds a single quoted word.
 */
#include "foundation/text/quoted_words.h"

#include <cstdio>

namespace veq {

std::vector<std::string> SplitQuotedWords(std::string_view line, bool percentPairs) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  // Kept apart from word.empty() so that "" still yields an empty word.
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size()) {
        word.push_back(line[++i]);
      } else if (c == '"') {
        // A closing quote does not end the word: a"b c"d is the one word ab cd.
        quoted = false;
      } else if (percentPairs && c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
        word.push_back(line[++i]);
      } else {
        word.push_back(c);
      }
    } else if (c == '"') {
      quoted = inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  // Text after an unclosed quote is kept as the last word.
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string ShellWord(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'') {
      quoted += "'\\''";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      // This closes the single quotes, adds the $'...' part and opens them again, so an ESC
      // between a and b gives 'a'$'\x1b''b'.
      quoted += "'$'" + std::string(escape) + "''";
    } else {
      quoted.push_back(c);
    }
  }
  return quoted + "'";
}

}  // namespace veq
