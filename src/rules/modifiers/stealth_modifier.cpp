/*
 * Parses the value once into a bit set and answers later lookups by name from it. The constructor
 * splits at "|", trims each part and turns it into a bit through the same name table that
 * NamesOption searches, so both agree on the numbering. A separate flag records that a name was
 * written even when it sets no bit.
 */
#include "rules/modifiers/stealth_modifier.h"

#include <array>
#include <optional>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"

namespace veq {
namespace {

// In bit order of TStealthOption.
constexpr std::array<std::string_view, 8> kOptionNames = {
    "searchqueries", "donottrack", "referrer",  "xclientdata",
    "1p-cookie",     "3p-cookie",  "useragent", "ip"};

constexpr std::array<std::string_view, 8> kNamesWithoutEffect = {
    "3p-cache", "3p-auth", "webrtc", "push", "location", "flash", "java", "dpi"};

// The position in the table is the bit: "referrer" is found at index 2 and becomes mask 4, so
// reordering the names would change which TStealthOption they set.
std::optional<int> OptionBit(std::string_view name) {
  for (std::size_t bit = 0; bit < kOptionNames.size(); ++bit) {
    if (kOptionNames[bit] == name) return static_cast<int>(bit);
  }
  return std::nullopt;
}

bool IsNameWithoutEffect(std::string_view name) {
  for (const std::string_view known : kNamesWithoutEffect) {
    if (known == name) return true;
  }
  return false;
}

}  // namespace

TStealthModifier::TStealthModifier(std::string_view value) {
  if (TStringUtils::Trim(value).empty()) return;
  const auto fail = [&](const char* message) {
    return VeqRulesException(message + std::string(value) + "\"");
  };
  if (value.find(',') != std::string_view::npos) {
    throw fail("Invalid separator of stealth options used: \"");
  }
  for (std::size_t start = 0;;) {
    const std::size_t bar = value.find('|', start);
    const std::string_view part = TStringUtils::Trim(value.substr(start, bar - start));
    // Empty parts are skipped, so "ip||referrer" and a trailing "|" are accepted, and a value of
    // bars alone leaves hasOptions_ false.
    if (!part.empty()) {
      if (part.starts_with('~'))
        throw fail("Inverted $stealth modifier values are not allowed: \"");
      const std::optional<int> bit = OptionBit(part);
      if (!bit && !IsNameWithoutEffect(part)) {
        throw fail("Invalid $stealth option in modifier value: \"");
      }
      hasOptions_ = true;
      if (bit) options_ |= static_cast<std::uint8_t>(1u << *bit);
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
}

bool TStealthModifier::NamesOption(std::string_view name) const {
  const std::optional<int> bit = OptionBit(name);
  return bit && (options_ & (1u << *bit)) != 0;
}

}  // namespace veq
