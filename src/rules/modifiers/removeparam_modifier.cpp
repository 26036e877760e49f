/*
 * Compiles a $removeparam value into one expression, which RemoveParameters applies to a URL
 * through CleanUrlParamByRegExp. The "~" is left out of the expression but stays in value_, where
 * it is read again to select the inverse mode.
 */
#include "rules/modifiers/removeparam_modifier.h"

#include "foundation/exceptions.h"
#include "rules/simple_regex.h"
#include "rules/url/url_utils.h"

namespace veq {

TRemoveParamModifier::TRemoveParamModifier(std::string_view value) : value_(value) {
  std::string_view rule = value;
  if (rule.starts_with('~')) rule.remove_prefix(1);
  if (rule.starts_with('/')) {
    regex_ = TSimpleRegex::parseRegexLiteral(rule);
    return;
  }
  if (rule.find('|') != std::string_view::npos) {
    throw VeqRulesException("Unsupported option in $removeparam: multiple values are not allowed");
  }
  // The name is matched literally and whole: "id" becomes "^id=[^&#]*$", which finds "id=5" but
  // not "uid=5".
  regex_.Create("^" + TSimpleRegex::escapeRegexSpecials(rule, TRegexEscapeMode::Regex) +
                "=[^&#]*$");
}

std::string TRemoveParamModifier::RemoveParameters(std::string_view url) const {
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return std::string(url);
  if (value_.empty()) return std::string(url.substr(0, question));
  if (url.ends_with('?')) return std::string(url);
  return TURLUtils::CleanUrlParamByRegExp(url, regex_, value_.starts_with('~'));
}

}  // namespace veq
