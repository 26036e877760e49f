/*
 * Reads an offer's colour text in two forms, hexadecimal digits after "#" or a function with
 * comma-separated parts. ParsePromoColor trims the text and lets Parse choose the form;
 * ParseFunction splits the parts and converts each one. A wrong overall shape fails the parse,
 * while a bad single part is replaced by a default and the parse succeeds.
 */
#include "gui/promotions/promo_color.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/text/string_utils.h"

namespace veq {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A pair that is not hexadecimal reads as 0.
int HexPair(char high, char low) {
  const int h = HexDigit(high);
  const int l = HexDigit(low);
  // One bad digit voids the pair: "1f" gives 31, but "1g" gives 0, not 16.
  return h < 0 || l < 0 ? 0 : h * 16 + l;
}

// Wraps in both directions: 300 gives 44 and -1 gives 255.
std::uint8_t Modulo256(long long value) { return static_cast<std::uint8_t>(value & 0xFF); }

// from_chars does not accept a leading "+", so it is removed first. The whole part must be used
// up, which makes "12.5" count as 255.
std::uint8_t IntegerPart(std::string_view part) {
  part = TStringUtils::Trim(part);
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || error != std::errc() || end != part.data() + part.size()) return 255;
  return Modulo256(value);
}

std::uint8_t AlphaPart(std::string_view part) {
  part = TStringUtils::Trim(part);
  double value = 1.0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars accepts "inf" and "nan", so finiteness is tested separately.
  if (part.empty() || error != std::errc() || end != part.data() + part.size() ||
      !std::isfinite(value)) {
    value = 1.0;
  }
  // Round half to even, then wrap like a byte.
  const double scaled = std::fmod(std::nearbyint(value * 255.0), 256.0);
  return Modulo256(static_cast<long long>(scaled < 0 ? scaled + 256.0 : scaled));
}

std::vector<std::string_view> SplitParts(std::string_view inside) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = inside.find(',', start);
    // At the last part comma is npos, and substr cuts the oversized length at the end. "1,2,"
    // gives three parts, the last one empty.
    parts.push_back(inside.substr(start, comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// "name(" ... ")" with `count` parts; the last is the alpha when there are four.
bool ParseFunction(std::string_view text, std::string_view name, std::size_t count, QColor& color,
                   std::uint8_t& alpha) {
  // Both tests together guarantee at least the name and one ")", so the length below cannot wrap
  // around.
  if (!text.starts_with(name) || !text.ends_with(')')) return false;
  const auto parts = SplitParts(text.substr(name.size(), text.size() - name.size() - 1));
  if (parts.size() != count) return false;
  color = QColor(IntegerPart(parts[0]), IntegerPart(parts[1]), IntegerPart(parts[2]));
  alpha = count == 4 ? AlphaPart(parts[3]) : 255;
  return true;
}

bool Parse(std::string_view text, QColor& color, std::uint8_t& alpha) {
  if (text.empty()) return false;
  if (text.front() == '#') {
    std::string digits(text.substr(1));
    // Each digit is doubled: "1af" becomes "11aaff", which is 17, 170, 255.
    if (digits.size() == 3)
      digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() != 6) return false;
    color = QColor(HexPair(digits[0], digits[1]), HexPair(digits[2], digits[3]),
                   HexPair(digits[4], digits[5]));
    alpha = 255;
    return true;
  }
  return ParseFunction(text, "rgba(", 4, color, alpha) ||
         ParseFunction(text, "rgb(", 3, color, alpha);
}

}  // namespace

bool ParsePromoColor(std::string_view text, QColor& color, std::uint8_t& alpha) {
  if (Parse(TStringUtils::Trim(text), color, alpha)) return true;
  color = Qt::white;
  alpha = 255;
  return false;
}

}  // namespace veq
