#include "rules/modifier_syntax.h"

#include <algorithm>

#include "foundation/exceptions.h"
#include "rules/syntax_string_utils.h"

namespace veq {
namespace {

std::string Slice(std::string_view text, int start, int end) {
  return std::string(text.substr(start, std::max(end - start, 0)));
}

// An item ends at the next unescaped "," (plain mode) unless the first "=" from its start is
// missing or last, or opens a regular expression "/.../" closed by the text's last unescaped "/";
// then a quote-aware scan keeps the "," inside such a value. `eq` is that "=" (or npos).
bool UsePlainMode(std::string_view text, std::size_t eq) {
  if (eq == std::string_view::npos || eq + 1 >= text.size()) return false;
  const int value = static_cast<int>(eq) + 1;
  if (text[value] != '/') return true;
  if (value + 1 < Length(text) && text[value + 1] == '/') return true;
  const int closing = FindNextUnescaped(text, '/', value + 1);
  return closing < 0 || FindNextUnescaped(text, '/', closing + 1) >= 0;
}

}  // namespace

std::vector<TSyntaxParsedModifier> ParseModifierList(std::string_view text) {
  std::vector<TSyntaxParsedModifier> items;
  int from = SkipSpaces(text, 0);
  if (from >= Length(text)) return items;
  // Every item before the same "=" gets the same mode: find that "=" and decide once per "=",
  // not once per item, or a long list without "=" is scanned to its end for each item.
  std::size_t eq = text.find('=', from);
  bool plain = UsePlainMode(text, eq);
  while (true) {
    if (eq != std::string_view::npos && eq < static_cast<std::size_t>(from)) {
      eq = text.find('=', from);
      plain = UsePlainMode(text, eq);
    }
    const int separator =
        plain ? FindNextUnescaped(text, ',', from) : FindNextUnquoted(text, ',', from);
    const int end = separator < 0 ? Length(text) : separator;
    const int itemEnd = std::max(SkipSpacesBack(text, end - 1) + 1, from);
    items.push_back(ParseModifier(text.substr(from, itemEnd - from)));
    if (separator < 0) break;
    // A trailing "," leaves an empty item, which raises.
    from = SkipSpaces(text, separator + 1);
  }
  return items;
}

TSyntaxParsedModifier ParseModifier(std::string_view text) {
  TSyntaxParsedModifier modifier;
  int nameStart = SkipSpaces(text, 0);
  if (nameStart < Length(text) && text[nameStart] == '~') {
    modifier.Exception = true;
    nameStart = SkipSpaces(text, nameStart + 1);
  }
  const int end = SkipSpacesBack(text) + 1;
  if (nameStart >= end) throw VeqRulesException("Modifier name cannot be empty");
  const int eq = FindNextUnescaped(text, '=', 0);
  if (eq < 0) {
    modifier.Name = Slice(text, nameStart, end);
    return modifier;
  }
  modifier.Name = Slice(text, nameStart, SkipSpacesBack(text, eq - 1) + 1);
  const int valueStart = SkipSpaces(text, eq + 1);
  if (valueStart >= end) throw VeqRulesException("Modifier value cannot be empty");
  modifier.Value = Slice(text, valueStart, end);
  modifier.HasValue = true;
  return modifier;
}

}  // namespace veq
