#include "rules/modifiers/cookie_modifier.h"

#include <gtest/gtest.h>

#include "tests/rules/rules_error.h"

namespace veq {
namespace {

using test::RulesErrorOf;

TEST(CookieModifierTest, ParsesNameAndOptions) {
  const struct {
    const char* value;
    const char* name;
    bool all;
    bool hasMaxAge;
    int maxAge;
    const char* sameSite;
  } cases[] = {
      {"", "", true, false, 0, ""},
      {"_ga", "_ga", false, false, 0, ""},
      {" _ga ", "_ga", false, false, 0, ""},
      {"NAME;maxAge=3600;sameSite=lax", "NAME", false, true, 3600, "lax"},
      {"NAME; maxAge = -5 ; sameSite = None ", "NAME", false, true, -5, "None"},
      {";maxAge=60", "", true, true, 60, ""},
      {"a;maxAge=1;maxAge=2", "a", false, true, 2, ""},  // the later option wins
      {"a;sameSite=anything at all", "a", false, false, 0, "anything at all"},
      {"a;maxAge=2147483647", "a", false, true, 2147483647, ""},
      {"/^_ga/", "", false, false, 0, ""},
      {"//", "", false, false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const TCookieModifier modifier(c.value);
    EXPECT_EQ(modifier.GetValue(), c.value);
    EXPECT_EQ(modifier.GetCookieName(), c.name);
    EXPECT_EQ(modifier.MatchesAllCookies(), c.all);
    EXPECT_EQ(modifier.HasMaxAge(), c.hasMaxAge);
    EXPECT_EQ(modifier.GetMaxAge(), c.maxAge);
    EXPECT_EQ(modifier.GetSameSite(), c.sameSite);
  }
}

TEST(CookieModifierTest, RefusesInvalidValues) {
  const struct {
    const char* value;
    const char* message;
  } cases[] = {
      {"/^_ga", "Invalid $cookie regular expression"},
      {"_ga/", "Invalid $cookie regular expression"},
      {"a;maxAge=ten", "Invalid $cookie maxAge: ten"},
      {"a;maxAge=2147483648", "Invalid $cookie maxAge: 2147483648"},
      {"a;maxAge=1.5", "Invalid $cookie maxAge: 1.5"},
      {"a;MaxAge=1", "Unknown $cookie option: MaxAge"},
      {"a;path=/", "Unknown $cookie option: path"},
      {"a;maxAge=", "Invalid $cookie option: maxAge="},
      {"a;=1", "Invalid $cookie option: =1"},
      {"a;maxAge", "Invalid $cookie option: maxAge"},
      {"a;", "Invalid $cookie option: "},
      {"a;maxAge=1;", "Invalid $cookie option: "},
      {"a;sameSite=la\rx", "Invalid character in header value: a;sameSite=la\rx"},
      {"a;sameSite=lax\x01", "Invalid character in header value: a;sameSite=lax\x01"},
      {"a\x7F", "Invalid character in header value: a\x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RulesErrorOf([&] { TCookieModifier modifier(c.value); }), c.message);
  }
}

TEST(CookieModifierTest, MatchesCookies) {
  const struct {
    const char* value;
    const char* cookie;
    bool expected;
  } cases[] = {
      {"", "anything", true},   {"", "", false},
      {"_ga", "_ga", true},     {"_ga", "_GA", false},
      {"_ga", "_gat", false},   {"_ga", "", false},
      {"/^_ga/", "_gat", true}, {"/^_ga/", "x_ga", false},
      {"/^_ga/", "_GA", false},                       // case-sensitive
      {"/ga/", "x_gat", true},                        // not anchored
      {"//", "anything", true}, {"/(/", "(", false},  // does not compile: matches nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " / " + c.cookie);
    EXPECT_EQ(TCookieModifier(c.value).MatchesCookie(c.cookie), c.expected);
  }
}

}  // namespace
}  // namespace veq
