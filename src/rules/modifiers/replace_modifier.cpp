/*
 * Compiles a $replace value into a function that rewrites a body. ParseReplaceOption splits the
 * value into expression, replacement and flags, checks them in that process and returns a closure;
 * the "y" flag selects StickyReplace, otherwise every match is replaced. The constructor keeps
 * only the closure and the value as written.
 */
#include "rules/modifiers/replace_modifier.h"

#include <algorithm>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_encoding.h"
#include "foundation/text/thread_regex.h"
#include "rules/simple_regex.h"

namespace veq {
namespace {

struct TReplaceFlags {
  TRegexOption Options = TRegexOption::None;
  bool Sticky = false;
};

TReplaceFlags ParseFlags(std::string_view flags) {
  TReplaceFlags result;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const char flag = flags[i];
    // The search from i + 1 finds a repeated flag, so "gig" raises at its first "g". An accepted
    // "g" sets nothing.
    if (std::string_view("gimsy").find(flag) == std::string_view::npos ||
        flags.find(flag, i + 1) != std::string_view::npos) {
      throw VeqRulesException("Invalid regular expression flags: \"" + std::string(flags) + "\"");
    }
    if (flag == 'i') result.Options = result.Options | TRegexOption::IgnoreCase;
    if (flag == 'm') result.Options = result.Options | TRegexOption::MultiLine;
    if (flag == 's') result.Options = result.Options | TRegexOption::SingleLine;
    if (flag == 'y') result.Sticky = true;
  }
  return result;
}

// Replaces the run of matches that begins at the start of the text; each match is searched in
// the text that remains, so "^" anchors at the current position.
std::string StickyReplace(const TThreadRegex& regex, std::string_view text,
                          std::string_view replacement) {
  std::string out;
  std::size_t pos = 0;
  // The bound includes text.size() so that an empty match at the end is replaced too. With "a*"
  // and "-", the text "aab" gives "-" for "aa", "-" before "b", the kept "b" and "-" at the end:
  // "--b-".
  while (pos <= text.size()) {
    const TRegexMatch match = regex.Match(text.substr(pos));
    if (!match.Success || match.Index != 0) break;
    out += regex.ExpandReplacement(match, replacement);
    if (match.Length > 0) {
      pos += match.Length;
      continue;
    }
    if (pos == text.size()) break;
    // An empty match: keep the character here, whole, and go on after it.
    char32_t cp = 0;
    // At least one byte is taken, so the loop advances even if the decoder reports a length of 0.
    const std::size_t length = std::max<std::size_t>(DecodeUtf8(text, pos, cp), 1);
    out.append(text.substr(pos, length));
    pos += length;
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

}  // namespace

TApplyRule TReplaceModifier::ParseReplaceOption(std::string_view value) {
  if (value.empty()) {
    // An empty value gives the identity function, not an error.
    return {[](std::string_view text) { return std::string(text); }, std::string()};
  }
  const TStringUtils::StringArray pieces =
      TStringUtils::splitByDelimiterWithEscapeCharacter(value, '/', '\\', true, true);
  if (pieces.size() < 2) {
    throw VeqRulesException("Invalid regexp substitution value: \"" + std::string(value) + "\"");
  }
  const TReplaceFlags flags = ParseFlags(pieces.size() > 2 ? pieces[2] : std::string());
  TThreadRegex regex;
  regex.Create(pieces[0], flags.Options);
  // An empty expression is let through even when the regex reports itself invalid.
  if (regex.Invalid() && !pieces[0].empty()) {
    throw VeqRulesException("Invalid regular expression: \"" + pieces[0] + "\"");
  }
  // "\$" becomes "$" before the remaining escapes are resolved, so both spellings reach
  // ExpandReplacement as "$".
  std::string replacement =
      TSimpleRegex::unescapeSpecials(TStringUtils::replaceAll(pieces[1], "\\$", "$"));

  TApplyFunction apply;
  if (flags.Sticky) {
    // Captured by value, because the function outlives this call and its locals.
    apply = [regex, replacement](std::string_view text) {
      return StickyReplace(regex, text, replacement);
    };
  } else {
    apply = [regex, replacement](std::string_view text) {
      return regex.ReplaceWith(text, [&](const TRegexMatch& match) {
        return regex.ExpandReplacement(match, replacement);
      });
    };
  }
  return {std::move(apply), std::string(value)};
}

TReplaceModifier::TReplaceModifier(std::string_view value)
    : value_(value), apply_(ParseReplaceOption(value).Apply) {}

}  // namespace veq
