/*
 * Locates the marker of a cosmetic rule line and translates between marker text and kind. Markers
 * starting with "#" and those starting with "$" are searched separately, and the leftmost hit
 * wins. Both translations read the same table, so each undoes the other.
 */
#include "engine/cosmetic/cosmetic_rule_marker.h"

#include "rules/rule_parts.h"

namespace veq {
namespace {

TCosmeticRuleMarker KindOf(std::string_view marker) noexcept {
  for (std::size_t i = 0; i < kCosmeticRuleMarkers.size(); ++i) {
    if (kCosmeticRuleMarkers[i] == marker) return static_cast<TCosmeticRuleMarker>(i + 1);
  }
  return TCosmeticRuleMarker::cmNone;
}

// The first "$$" or "$@$".
TCosmeticRuleMarkerPosition FindHtmlMarker(std::string_view text) noexcept {
  // A lone "$" is passed over and the search resumes one character on: in "a$b$$c" the "$" at 1
  // fails and the one at 3 matches.
  for (std::size_t i = text.find('$'); i != std::string_view::npos; i = text.find('$', i + 1)) {
    const std::string_view rest = text.substr(i + 1);
    if (rest.starts_with('$')) return {static_cast<int>(i), TCosmeticRuleMarker::cmHtml};
    if (rest.starts_with("@$")) return {static_cast<int>(i), TCosmeticRuleMarker::cmHtmlException};
  }
  return {};
}

}  // namespace

std::string_view CosmeticRuleMarkerText(TCosmeticRuleMarker kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  // Zero and values past the table give an empty view, which keeps index - 1 in range; cmHtml, 11,
  // reads entry 10.
  return index == 0 || index > kCosmeticRuleMarkers.size() ? std::string_view()
                                                           : kCosmeticRuleMarkers[index - 1];
}

TCosmeticRuleMarkerPosition FindCosmeticRuleMarker(std::string_view ruleText) noexcept {
  TCosmeticRuleMarkerPosition found = FindHtmlMarker(ruleText);
  // In "##a$$b" the hash marker at 0 beats the "$$" at 3, which stays part of the content.
  if (const auto hash = FindCosmeticMarker(ruleText);
      hash && (found.Position < 0 || hash->Position < found.Position)) {
    found.Position = hash->Position;
    found.Kind = KindOf(ruleText.substr(hash->Position, hash->Length));
  }
  return found;
}

bool IsExceptionMarker(std::string_view marker) noexcept {
  return marker.size() > 1 && marker[1] == '@';
}

bool IsExtendedCssMarker(std::string_view marker) noexcept {
  return marker == "#?#" || marker == "#@?#" || marker == "#$?#" || marker == "#@$?#";
}

}  // namespace veq
