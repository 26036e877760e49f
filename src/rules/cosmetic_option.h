#pragma once
// Which kinds of cosmetic filtering stay switched on for a page, as a set of TCosmeticOption
// bits. The full set leaves everything on; allowlist rules such as $elemhide clear bits.

#include <cstdint>

namespace veq {

enum class TCosmeticOption : std::uint8_t {
  coGenericCss = 0,   // generic element hiding and CSS rules
  coSpecificCss = 1,  // domain-specific element hiding and CSS rules
  coJs = 2,           // script and scriptlet rules
  coHtml = 3,         // HTML filtering rules
};

using TCosmeticOptions = std::uint8_t;

inline constexpr TCosmeticOptions kAllCosmeticOptions = 15;

constexpr TCosmeticOptions CosmeticOptionBit(TCosmeticOption option) {
  return static_cast<TCosmeticOptions>(1u << static_cast<int>(option));
}

}  // namespace veq
