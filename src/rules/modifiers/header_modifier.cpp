/*
 * Turns a $header value into a name and an optional condition once, at construction, and then
 * tests response headers against them. The constructor settles the flags hasValue_, isRegex_ and
 * emptyRegex_; MatchesValue and GetHeaderValueText read them in that order, and nothing changes
 * them afterwards.
 */
#include "rules/modifiers/header_modifier.h"

#include "foundation/exceptions.h"
#include "foundation/text/text_case.h"

namespace veq {

THeaderModifier::THeaderModifier(std::string_view value) : value_(value) {
  if (value.empty()) throw VeqRulesException("$header modifier value cannot be empty");
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) {
    headerName_ = value;
    return;
  }
  // The first colon splits, so «x-ad:a:b» has the name "x-ad" and the condition "a:b".
  headerName_ = value.substr(0, colon);
  const std::string_view condition = value.substr(colon + 1);
  const std::string invalid = "Invalid $header modifier value: \"" + std::string(value) + "\"";
  if (condition.empty()) throw VeqRulesException(invalid);
  hasValue_ = true;
  if (!condition.starts_with('/') || !condition.ends_with('/')) {
    headerValue_ = condition;
    return;
  }
  isRegex_ = true;
  // A lone "/" opens and closes at once and holds an empty expression.
  if (condition.size() >= 2) regexText_ = condition.substr(1, condition.size() - 2);
  emptyRegex_ = regexText_.empty();
  // regex_ is never created for an empty expression, which is why MatchesValue looks at
  // emptyRegex_ before it.
  if (emptyRegex_) return;
  regex_.Create(regexText_);
  if (regex_.Invalid()) throw VeqRulesException(invalid);
}

std::string THeaderModifier::GetHeaderValueText() const {
  if (!hasValue_) return {};
  if (!isRegex_) return headerValue_;
  if (emptyRegex_) return "/(?:)/";
  return "/" + regexText_ + "/";
}

bool THeaderModifier::SameAs(const IHeaderModifier* other) const {
  return other != nullptr && headerName_ == other->GetHeaderName() &&
         GetHeaderValueText() == other->GetHeaderValueText();
}

bool THeaderModifier::MatchesValue(std::string_view value) const {
  if (!hasValue_) return true;
  if (!isRegex_) return value == headerValue_;
  // An expression never matches an empty header value, not even «/^$/»; an empty expression
  // matches the rest.
  if (value.empty()) return false;
  return emptyRegex_ || regex_.IsMatch(value);
}

bool THeaderModifier::MatchesHeaders(const std::vector<THttpHeaderItem>& items) const {
  for (const THttpHeaderItem& item : items) {
    // A name may occur on several lines, so a failed value doesn't end the search.
    if (EqualsIgnoreAsciiCase(item.Name, headerName_) && MatchesValue(item.Value)) return true;
  }
  return false;
}

}  // namespace veq
