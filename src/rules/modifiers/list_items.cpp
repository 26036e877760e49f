/*
 * Splits a modifier's list into trimmed entries, marking those negated with "~". ParseListItems
 * walks the text once, from separator to separator; RegexEntryEnd finds the end of an expression
 * entry, where a separator may be part of the expression. A malformed list raises an exception, so
 * no partial result is returned.
 */
#include "rules/modifiers/list_items.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/exceptions.h"
#include "rules/syntax_string_utils.h"

namespace veq {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The separator after a regular-expression entry opened at `open`: its closing "/" is the
// first outside a character class that is followed, after blanks, by the separator.
int RegexEntryEnd(std::string_view text, int open, char separator) {
  bool inClass = false;
  for (int i = open + 1; i < Length(text); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '/' && !inClass) {
      // In «/a/b/,c» the "/" after "a" is followed by "b" and doesn't close; the next one does,
      // and 5 is returned, the index of the comma.
      const int next = SkipSpaces(text, i + 1);
      if (next < Length(text) && text[next] == separator) return next;
    }
  }
  return Length(text);
}

}  // namespace

std::vector<TSyntaxListItem> ParseListItems(std::string_view text, char separator) {
  if (separator != ',' && separator != '|') {
    throw std::invalid_argument(std::string("Invalid separator: ") + separator);
  }
  std::vector<TSyntaxListItem> items;
  const int first = SkipSpaces(text, 0);
  // Blank text gives an empty list, not an error; TDomainModifier's text constructor raises its
  // own message for it.
  if (first >= Length(text)) return items;
  if (text[first] == separator) {
    throw VeqRulesException("Value list cannot start with a separator");
  }
  // The loop would stop after the last separator and quietly accept «a,» as one entry, hence this
  // test up front.
  if (text[SkipSpacesBack(text)] == separator) {
    throw VeqRulesException("Value list cannot end with a separator");
  }
  for (int pos = first; pos < Length(text);) {
    int start = SkipSpaces(text, pos);
    const bool negated = start < Length(text) && text[start] == '~';
    if (negated) ++start;
    int next = Length(text);
    if (start < Length(text) && text[start] == '/') {
      next = RegexEntryEnd(text, start, separator);
    } else if (const int found = FindNextUnescaped(text, separator, start); found >= 0) {
      next = found;
    }
    // Trailing blanks are cut. For the middle entry of «a, ,b» the backward skip runs past start
    // and gives 2, which max raises to 3, so the entry counts as empty.
    const int end = std::max(SkipSpacesBack(text, next - 1) + 1, start);
    // These tests precede the one for emptiness so that «~,a» gets the message about the marker; a
    // "~" ending the text falls through to the general one.
    if (negated && start < Length(text)) {
      if (text[start] == '~') {
        throw VeqRulesException("Exception marker cannot be followed by another exception marker");
      }
      if (text[start] == separator) {
        throw VeqRulesException("Exception marker cannot be followed by a separator");
      }
      if (IsBlank(text[start])) {
        throw VeqRulesException("Exception marker cannot be followed by whitespace");
      }
    }
    if (end <= start) throw VeqRulesException("Empty value specified in the list");
    // Escapes stay in the entry; TDomainModifier::AddItems, for one, resolves the escaped
    // separator itself.
    items.push_back({std::string(text.substr(start, end - start)), negated});
    pos = next + 1;
  }
  return items;
}

}  // namespace veq
