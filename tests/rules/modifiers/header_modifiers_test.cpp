#include <gtest/gtest.h>

#include "rules/modifiers/header_modifier.h"
#include "rules/modifiers/header_policy_modifiers.h"
#include "rules/modifiers/remove_header_modifier.h"
#include "tests/rules/rules_error.h"

namespace veq {
namespace {

using test::kNoError;
using test::RulesErrorOf;

// Builds each policy modifier as a blocking (false) or an allowlist (true) rule's.
struct PolicyCase {
  const char* value;
  bool allowlist;
  const char* expected;  // the stored value, or the error
};

template <typename Modifier>
void ExpectPolicies(const std::vector<PolicyCase>& cases) {
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(std::string(c.value) + (c.allowlist ? " (allowlist)" : ""));
    std::string result;
    const std::string error =
        RulesErrorOf([&] { result = Modifier(c.value, c.allowlist).GetValue(); });
    EXPECT_EQ(error == kNoError ? result : error, c.expected);
  }
}

TEST(HeaderPolicyModifiersTest, Csp) {
  ExpectPolicies<TCspModifier>({
      {"script-src 'self'", false, "script-src 'self'"},
      {"Report-URI /x", false, "Forbidden CSP directive: report-uri /x"},
      {"default-src 'none'; report-to x", true,
       "Forbidden CSP directive: default-src 'none'; report-to x"},
      {"", false, "Invalid $CSP rule: CSP directive must not be empty"},
      {"", true, ""},
      {"script-src 'self'\r\nSet-Cookie: a=1", false,
       "Invalid character in header value: script-src 'self'\r\nSet-Cookie: a=1"},
      {"a\nb", true, "Invalid character in header value: a\nb"},
  });
  EXPECT_TRUE(TCspModifier("", true).IsAllowlist());
}

TEST(HeaderPolicyModifiersTest, Permissions) {
  ExpectPolicies<TPermissionsModifier>({
      {"geolocation=()\\,camera=()", false, "geolocation=(),camera=()"},
      {"geolocation=()|camera=()", false, "geolocation=(),camera=()"},
      {"geolocation=(self)", false, "geolocation=(self)"},
      {"a\\b", false, "a\\b"},
      {"", false, "Invalid $permissions rule: permissions directive must not be empty"},
      {"", true, ""},
      {"camera=()\r", false, "Invalid character in header value: camera=()\r"},
      {"camera=()\x0B", false, "Invalid character in header value: camera=()\x0B"},
      {"camera=()\t", false, "camera=()\t"},
  });
}

TEST(HeaderPolicyModifiersTest, ReferrerPolicy) {
  std::vector<PolicyCase> cases = {
      {"Origin", false, "Invalid $referrerpolicy rule: invalid Referrer-Policy directive 'Origin'"},
      {"", false, "Invalid $referrerpolicy rule: invalid Referrer-Policy directive ''"},
      {"", true, ""},
      {"same-origin", true, "same-origin"},
      {"origin\n", false, "Invalid character in header value: origin\n"},
      {"no-referrer, origin", false,
       "Invalid $referrerpolicy rule: invalid Referrer-Policy directive 'no-referrer, origin'"},
  };
  for (const char* token :
       {"no-referrer", "no-referrer-when-downgrade", "origin", "origin-when-cross-origin",
        "same-origin", "strict-origin", "strict-origin-when-cross-origin", "unsafe-url"}) {
    cases.push_back({token, false, token});
  }
  ExpectPolicies<TReferrerPolicyModifier>(cases);
  EXPECT_EQ(RulesErrorOf([] { TReferrerPolicyModifier(std::string_view("origin\0", 7), false); }),
            "Invalid character in header value: origin");  // what() ends at the NUL
}

TEST(RemoveHeaderModifierTest, NamesTheHeaderOfOneSide) {
  const struct {
    const char* value;
    const char* stored;
    const char* responseName;  // nullptr: none
    const char* requestName;
  } cases[] = {
      {"Location", "location", "location", nullptr},
      {"request:X-Client-Data", "request:x-client-data", nullptr, "x-client-data"},
      {"REQUEST:x-a", "request:x-a", nullptr, "x-a"},
      {"content-type", "content-type", nullptr, nullptr},  // may not be removed
      {"request:Host", "request:host", nullptr, nullptr},
      {"x:y", "x:y", nullptr, nullptr},
      {"request:", "request:", nullptr, nullptr},  // an empty name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const TRemoveHeaderModifier modifier(c.value, false);
    EXPECT_EQ(modifier.GetValue(), c.stored);
    EXPECT_EQ(modifier.GetHeaderName(false),
              c.responseName ? std::optional<std::string>(c.responseName) : std::nullopt);
    EXPECT_EQ(modifier.GetHeaderName(true),
              c.requestName ? std::optional<std::string>(c.requestName) : std::nullopt);
  }
}

TEST(RemoveHeaderModifierTest, AnEmptyValueOnlyOnAllowlistRules) {
  EXPECT_EQ(RulesErrorOf([] { TRemoveHeaderModifier("", false); }),
            "Invalid $removeheader rule, removeheader value must not be empty");
  EXPECT_EQ(TRemoveHeaderModifier("", true).GetHeaderName(false), std::nullopt);
}

TEST(HeaderModifierTest, ParsesConditions) {
  const struct {
    const char* value;
    const char* name;
    const char* valueText;  // or the error
  } cases[] = {
      {"x-ad", "x-ad", ""},
      {"x-ad:yes", "x-ad", "yes"},
      {"set-cookie:/track/", "set-cookie", "/track/"},
      {"x://", "x", "/(?:)/"},
      {"x:/", "x", "/(?:)/"},  // a lone "/" is an empty expression
      {"x:a:b", "x", "a:b"},
      {"x:", "", "Invalid $header modifier value: \"x:\""},
      {"x:/(/", "", "Invalid $header modifier value: \"x:/(/\""},
      {"", "", "$header modifier value cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string name;
    std::string valueText;
    const std::string error = RulesErrorOf([&] {
      const THeaderModifier modifier(c.value);
      EXPECT_EQ(modifier.GetValue(), c.value);
      name = modifier.GetHeaderName();
      valueText = modifier.GetHeaderValueText();
    });
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(error == kNoError ? valueText : error, c.valueText);
  }
}

TEST(HeaderModifierTest, MatchesHeaders) {
  const std::vector<THttpHeaderItem> headers = {
      {"Content-Type", "text/html"},
      {"Set-Cookie", "id=1"},
      {"Set-Cookie", "track=1"},
      {"X-Ad", ""},
      {"X-Flag", "Yes"},
  };
  const struct {
    const char* value;
    bool expected;
  } cases[] = {
      {"set-cookie:/track/", true},  // the second header of the name
      {"set-cookie:/^track/", true},
      {"set-cookie:/TRACK/", false},
      {"set-cookie:id=1", true},
      {"set-cookie:ID=1", false},
      {"x-ad", true},
      {"X-AD", true},
      {"x-ad:/(?:)/", false},  // an empty value never matches an expression
      {"x-ad://", false},
      {"x-flag://", true},
      {"x-flag:Yes", true},
      {"x-flag:yes", false},
      {"x-missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(THeaderModifier(c.value).MatchesHeaders(headers), c.expected);
  }
  EXPECT_FALSE(THeaderModifier("x-ad").MatchesHeaders({}));
}

TEST(HeaderModifierTest, SameAsComparesNameAndConditionExactly) {
  const THeaderModifier a("x-ad:/a/");
  const THeaderModifier b("x-ad:/a/");
  const THeaderModifier upper("X-Ad");
  const THeaderModifier lower("x-ad");
  EXPECT_TRUE(a.SameAs(&b));
  EXPECT_FALSE(upper.SameAs(&lower));
  EXPECT_FALSE(a.SameAs(&lower));
  EXPECT_FALSE(a.SameAs(nullptr));
  EXPECT_TRUE(THeaderModifier("x:/").SameAs(std::make_unique<THeaderModifier>("x://").get()));
}

}  // namespace
}  // namespace veq
