#pragma once
// The twelve markers that make a filter line a cosmetic rule («[pattern]marker[content]»), and
// the search that finds the marker in a line. The kind is the index into the marker table plus
// one, so the table's order is fixed.

#include <array>
#include <cstdint>
#include <string_view>

namespace veq {

enum class TCosmeticRuleMarker : std::uint8_t {
  cmNone = 0,
  cmElementHiding = 1,                 // ##
  cmElementHidingException = 2,        // #@#
  cmElementHidingExtCss = 3,           // #?#
  cmElementHidingExtCssException = 4,  // #@?#
  cmCss = 5,                           // #$#
  cmCssException = 6,                  // #@$#
  cmCssExtCss = 7,                     // #$?#
  cmCssExtCssException = 8,            // #@$?#
  cmJs = 9,                            // #%#
  cmJsException = 10,                  // #@%#
  cmHtml = 11,                         // $$
  cmHtmlException = 12,                // $@$
};

inline constexpr std::array<std::string_view, 12> kCosmeticRuleMarkers = {
    "##", "#@#", "#?#", "#@?#", "#$#", "#@$#", "#$?#", "#@$?#", "#%#", "#@%#", "$$", "$@$"};

// The marker text of a kind; empty for cmNone.
std::string_view CosmeticRuleMarkerText(TCosmeticRuleMarker kind) noexcept;

struct TCosmeticRuleMarkerPosition {
  int Position = -1;  // of the marker's first character; -1 when there is none
  TCosmeticRuleMarker Kind = TCosmeticRuleMarker::cmNone;
};

// The leftmost marker of the text. "##" and "#@#" right after a space are no marker, and a "$"
// that begins neither "$$" nor "$@$" (a network rule's options) is none either.
TCosmeticRuleMarkerPosition FindCosmeticRuleMarker(std::string_view ruleText) noexcept;
// The marker's second character is "@".
bool IsExceptionMarker(std::string_view marker) noexcept;
// "#?#", "#@?#", "#$?#" or "#@$?#".
bool IsExtendedCssMarker(std::string_view marker) noexcept;

}  // namespace veq
