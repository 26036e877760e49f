/*
 * Checks how a list of stealth options separated by "|" becomes a bit mask, and which values are
 * refused. Options with an effect set a bit, while other known names are accepted without one, so
 * the tests look at HasOptions, Options and NamesOption separately.
 */
#include "rules/modifiers/stealth_modifier.h"

#include <gtest/gtest.h>

#include "tests/rules/rules_error.h"

namespace veq {
namespace {

// Builds the expected mask from the enumerator's position: position 3 gives 1 << 3, which is 8.
// The result has eight bits, so a position above 7 would be cut to 0.
constexpr std::uint8_t Bit(TStealthOption option) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(option));
}

TEST(StealthModifierTest, ParsesOptions) {
  const struct {
    const char* value;
    // Cannot be derived from the mask: "webrtc" gives true with mask 0, while "|" and blanks,
    // which name nothing, give false with mask 0.
    bool hasOptions;
    std::uint8_t options;
  } cases[] = {
      {"", false, 0},
      {" \t ", false, 0},
      {"referrer|ip", true, Bit(TStealthOption::Referrer) | Bit(TStealthOption::Ip)},
      {"referrer||ip", true, Bit(TStealthOption::Referrer) | Bit(TStealthOption::Ip)},
      {" searchqueries | donottrack ", true,
       Bit(TStealthOption::SearchQueries) | Bit(TStealthOption::DoNotTrack)},
      {"xclientdata|1p-cookie|3p-cookie|useragent", true,
       Bit(TStealthOption::XClientData) | Bit(TStealthOption::FirstPartyCookie) |
           Bit(TStealthOption::ThirdPartyCookie) | Bit(TStealthOption::UserAgent)},
      {"webrtc", true, 0},
      {"3p-cache|3p-auth|push|location|flash|java|dpi", true, 0},
      {"|", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const TStealthModifier modifier(c.value);
    EXPECT_EQ(modifier.HasOptions(), c.hasOptions);
    EXPECT_EQ(modifier.Options(), c.options);
  }
}

TEST(StealthModifierTest, NamesOnlyOptionsWithAnEffect) {
  const TStealthModifier modifier("referrer|ip|webrtc");
  EXPECT_TRUE(modifier.NamesOption("referrer"));
  EXPECT_TRUE(modifier.NamesOption("ip"));
  EXPECT_FALSE(modifier.NamesOption("useragent"));
  // The parser accepts this name, but it sets no bit, so it is not reported. Lookups are also
  // case-sensitive.
  EXPECT_FALSE(modifier.NamesOption("webrtc"));
  EXPECT_FALSE(modifier.NamesOption("Referrer"));
  EXPECT_FALSE(modifier.NamesOption(""));
  EXPECT_FALSE(TStealthModifier("").NamesOption(""));
}

TEST(StealthModifierTest, RefusesInvalidValues) {
  const struct {
    const char* value;
    // The whole value is quoted even when one item is at fault.
    const char* message;
  } cases[] = {
      {"referrer,ip", "Invalid separator of stealth options used: \"referrer,ip\""},
      {"~referrer", "Inverted $stealth modifier values are not allowed: \"~referrer\""},
      {"ip| ~referrer", "Inverted $stealth modifier values are not allowed: \"ip| ~referrer\""},
      {"Referrer", "Invalid $stealth option in modifier value: \"Referrer\""},
      {"ip|cookies", "Invalid $stealth option in modifier value: \"ip|cookies\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(test::RulesErrorOf([&] { TStealthModifier modifier(c.value); }), c.message);
  }
}

}  // namespace
}  // namespace veq
