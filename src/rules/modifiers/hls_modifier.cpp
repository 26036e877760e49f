/*
 * Decides whether an HLS segment is to be removed, by an expression or by a URL pattern. The
 * constructor fills either regex_ or pattern_, or neither for an allowlist rule's empty value, and
 * Matches picks the branch by isRegex_. Errors in the value surface at construction; those met
 * while matching count as no match.
 */
#include "rules/modifiers/hls_modifier.h"

#include <algorithm>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "rules/url/request.h"

namespace veq {
namespace {

std::string UnescapeHlsValue(std::string_view value) {
  std::string text = TStringUtils::UnescapeSingleEscapedOccurrences(value, ',');
  text = TStringUtils::UnescapeSingleEscapedOccurrences(text, '/');
  return TStringUtils::UnescapeSingleEscapedOccurrences(text, '$');
}

}  // namespace

THlsModifier::THlsModifier(std::string_view value, bool isAllowlist)
    : value_(value), isAllowlist_(isAllowlist) {
  if (value.empty()) {
    if (!isAllowlist) throw VeqRulesException("Invalid $hls rule, value must not be empty");
    return;
  }
  if (!value.starts_with('/')) {
    pattern_ = std::make_shared<TPattern>(UnescapeHlsValue(value), false);
    return;
  }
  // The leading "/" goes; "\/" inside stands for "/".
  const TStringUtils::StringArray pieces =
      TStringUtils::splitByDelimiterWithEscapeCharacter(value, '/', '\\', true, true);
  if (pieces.size() != 2) {
    throw VeqRulesException("Invalid $hls regexp value: \"" + value_ + "\"");
  }
  const std::string& flags = pieces[1];
  // Looking for the same letter further on finds repeats: "it" passes, "ii" fails at its first
  // letter.
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if ((flags[i] != 'i' && flags[i] != 't') || flags.find(flags[i], i + 1) != std::string::npos) {
      throw VeqRulesException("Invalid $hls regular expression flags: \"" + flags + "\"");
    }
  }
  // Unescaping comes after the split, so a "/" it produces can't be taken for the closing
  // delimiter.
  const std::string expression = UnescapeHlsValue(pieces[0]);
  matchTags_ = flags.find('t') != std::string::npos;
  regex_.Create(expression, flags.find('i') != std::string::npos ? TRegexOption::IgnoreCase
                                                                 : TRegexOption::None);
  // An empty expression is accepted even if regex_ reports itself invalid.
  if (regex_.Invalid() && !expression.empty()) {
    throw VeqRulesException("Invalid regular expression: \"" + expression + "\"");
  }
  isRegex_ = true;
}

bool THlsModifier::Matches(std::string_view uriLine,
                           const std::vector<std::string_view>& tagTexts) const {
  // An empty value leaves pattern_ null, so it must be turned away before the pattern branch
  // dereferences it.
  if (isAllowlist_ || value_.empty()) return false;
  if (isRegex_) {
    if (!matchTags_) return regex_.IsMatch(uriLine);
    // One matching tag line is enough; a segment without tag lines doesn't match.
    return std::any_of(tagTexts.begin(), tagTexts.end(),
                       [&](std::string_view text) { return regex_.IsMatch(text); });
  }
  // An exception from building the request or from matching leaves the segment in the playlist.
  try {
    const TRequest request(uriLine, "", TRequestType::Other, "", THTTPMethod::UNDEFINED);
    return pattern_->Match(request, false);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace veq
