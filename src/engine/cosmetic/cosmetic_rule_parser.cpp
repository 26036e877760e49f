/*
 * Cuts a rule line into owned copies of pattern, marker and content, or throws when marker or
 * content is absent.
 */
#include "engine/cosmetic/cosmetic_rule_parser.h"

#include "engine/cosmetic/cosmetic_rule_marker.h"
#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"

namespace veq {

TResultTextByMarker SplitByMarker(std::string_view ruleText) {
  const TCosmeticRuleMarkerPosition found = FindCosmeticRuleMarker(ruleText);
  if (found.Kind == TCosmeticRuleMarker::cmNone) throw VeqRulesException("Not a cosmetic rule");
  const std::string_view marker = CosmeticRuleMarkerText(found.Kind);
  // For "example.org##.ad" the marker is at 11 and two long, so the content starts at 13. Trimming
  // comes before the empty check, so a blank content is refused.
  const std::string_view content =
      TStringUtils::Trim(ruleText.substr(found.Position + marker.size()));
  if (content.empty()) throw VeqRulesException("Rule content is empty");
  return {std::string(ruleText.substr(0, found.Position)), std::string(marker),
          std::string(content)};
}

}  // namespace veq
