/*
 * Decides what kind of rule a line holds and builds it. CreateRule drops empty and comment lines,
 * then BuildRule tries a cosmetic rule by its marker, a host rule, and last a network rule. A null
 * result means a dropped line, an ignored kind or, with ignoreErrors, a failed build.
 */
#include "engine/storage/rule_factory.h"

#include <exception>
#include <memory>
#include <string>

#include "engine/cosmetic/cosmetic_rule.h"
#include "engine/cosmetic/cosmetic_rule_marker.h"
#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "rules/network_rule.h"

namespace veq {

namespace {

IRulePtr BuildRule(std::string_view t, int listId, int ruleIndex, bool ignoreNetwork,
                   bool ignoreCosmetic, bool ignoreHost) {
  if (HasCosmeticMarker(t)) {
    // A line with a cosmetic marker ends here even when such rules are ignored; it is not tried as
    // a host or network rule.
    if (ignoreCosmetic) return nullptr;
    return std::make_shared<const TCosmeticRule>(t, listId, ruleIndex);
  }
  if (!ignoreHost) {
    // A line that is no host rule falls through to the network branch, as does every line when
    // ignoreHost is set.
    if (IHostRulePtr host = TryCreateHostRule(t, listId, ruleIndex)) return host;
  }
  if (ignoreNetwork) return nullptr;
  return std::make_shared<const TNetworkRule>(t, listId, ruleIndex);
}

}  // namespace

IRulePtr CreateRule(std::string_view text, int listId, int ruleIndex, bool ignoreNetwork,
                    bool ignoreCosmetic, bool ignoreHost, bool ignoreErrors) {
  if (text.empty() || IsComment(text)) return nullptr;
  const std::string_view t = TStringUtils::Trim(text);
  try {
    return BuildRule(t, listId, ruleIndex, ignoreNetwork, ignoreCosmetic, ignoreHost);
  } catch (const std::exception& e) {
    if (ignoreErrors) return nullptr;
    std::string message = "\"";
    message += e.what();
    message += "\" in the rule: \"";
    message += t;
    message += '"';
    throw VeqRulesException(message);
  }
}

bool IsComment(std::string_view text) {
  const std::string_view t = TStringUtils::Trim(text);
  if (t.empty()) return false;
  if (t.front() == '!') return true;
  if (t.front() == '#') {
    const TCosmeticRuleMarkerPosition marker = FindCosmeticRuleMarker(t);
    if (marker.Position < 0) return true;
    const std::size_t e =
        static_cast<std::size_t>(marker.Position) + CosmeticRuleMarkerText(marker.Kind).size();
    // With the marker "##" at 0, e is 2: "## note" and a bare "##" are comments, "##.ad" is a
    // rule, and the next line makes "#### note" a comment.
    if (e >= t.size() || t[e] == ' ' || t[e] == '\t') return true;
    return e + 1 < t.size() && t[e] == '#' && t[e + 1] == '#';
  }
  // "[Title]" is a list header, but "[$path=/a]##p[b]" also has brackets at both ends and is kept
  // as a rule by its marker.
  if (t.front() == '[' && t.back() == ']') return !HasCosmeticMarker(t);
  return false;
}

bool HasCosmeticMarker(std::string_view text) noexcept {
  return FindCosmeticRuleMarker(text).Position >= 0;
}

IHostRulePtr TryCreateHostRule(std::string_view text, int listId, int ruleIndex) {
  auto rule = std::make_shared<const THostRule>(text, listId, ruleIndex);
  if (rule->IsInvalid()) return nullptr;
  return rule;
}

}  // namespace veq
