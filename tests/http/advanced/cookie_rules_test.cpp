/*
 * Drives ApplyCookieRules with rules parsed from text and header blocks loaded as they arrive on
 * the wire, then compares the return value and the header values left behind. The boolean argument
 * picks the direction: true edits Cookie, false edits Set-Cookie. Tests that depend on dates pass
 * a clock fixed at kNow, so the written expiry can be compared as text. Rules, Headers and Values
 * build the inputs and read the result for the tests.
 */
#include "http/advanced/cookie_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "http/headers/http_headers.h"
#include "rules/network_rule.h"

namespace veq {
namespace {

using std::chrono::January;
using std::chrono::last;
using std::chrono::sys_days;
using std::chrono::system_clock;
using std::chrono::year;
using namespace std::chrono_literals;

// 2026-01-01 00:00:00 UTC.
const system_clock::time_point kNow = sys_days{year{2026} / January / 1};
// kNow plus 3600 seconds, the lifetime that the maxAge=3600 rules grant. If kNow or that lifetime
// changes, this text has to change with it.
constexpr const char* kInOneHour = "Thu, 01 Jan 2026 01:00:00 GMT";

// The position in the list becomes the last constructor argument, so two rules built from one call
// differ there even when their texts are equal.
TNetworkRules Rules(const std::vector<std::string>& texts) {
  TNetworkRules rules;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    rules.push_back(std::make_shared<TNetworkRule>(texts[i], 1, static_cast<int>(i)));
  }
  return rules;
}

std::shared_ptr<THTTPHeaders> Headers(const std::string& block) {
  auto headers = std::make_shared<THTTPHeaders>();
  headers->LoadHeaders(block);
  return headers;
}

// An absent header gives a null pointer, turned here into an empty list so that a comparison fails
// with a readable difference instead of a null dereference.
std::vector<std::string> Values(const IBaseHeadersList& headers, std::string_view name) {
  const IHeaderValuesPtr values = headers.GetHeaderValues(name);
  return values ? values->GetHeaderValues() : std::vector<std::string>{};
}

// The allowlist rule cancels the blocking one in both orders, a maxAge rule leaves request cookies
// alone, and a rule for another name changes nothing.
TEST(CookieRulesTest, RequestCookiesLoseTheRemovedOnes) {
  const struct {
    std::vector<std::string> rules;
    const char* cookie;  // the header afterwards; null when removed
    bool changed;
  } cases[] = {
      {{"||site.example^$cookie=_ga"}, "a=1; b=2; =x", true},
      {{"||site.example^$cookie"}, "=x", true},  // a piece without a name always stays
      {{"||site.example^$cookie=_ga", "@@||site.example^$cookie=_ga"},
       "a=1; _ga=GA1.2; b=2",
       false},
      {{"@@||site.example^$cookie=_ga", "||site.example^$cookie=_ga"},
       "a=1; _ga=GA1.2; b=2",
       false},
      {{"||site.example^$cookie=_ga;maxAge=60"}, "a=1; _ga=GA1.2; b=2", false},
      {{"||site.example^$cookie=other"}, "a=1; _ga=GA1.2; b=2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rules.front());
    // Two Cookie lines, the first without a blank after its second semicolon. Once a cookie is
    // removed, the remaining pieces of both lines come out as one value joined by "; ": without
    // _ga that is "a=1; b=2; =x".
    const auto headers = Headers("Cookie: a=1; _ga=GA1.2;b=2\r\nCookie: =x\r\n\r\n");
    EXPECT_EQ(ApplyCookieRules(Rules(c.rules), true, *headers), c.changed);
    // Unchanged cases end here, so their cookie column is not compared with the headers.
    if (!c.changed) continue;
    if (c.cookie) {
      EXPECT_EQ(Values(*headers, "cookie"), std::vector<std::string>{c.cookie});
    } else {
      EXPECT_FALSE(headers->ContainsKey("cookie"));
    }
  }
}

TEST(CookieRulesTest, ACookieHeaderLeftEmptyIsRemoved) {
  const auto headers = Headers("Cookie: a=1; _ga=GA1.2; b=2\r\n\r\n");
  // The pattern matches the first character of a, _ga and b alike, so no piece is left and the
  // whole header has to go instead of staying with an empty value.
  EXPECT_TRUE(ApplyCookieRules(Rules({"||site.example^$cookie=/^[ab_]/"}), true, *headers));
  EXPECT_FALSE(headers->ContainsKey("cookie"));
}

// A rule's maxAge is an upper bound: it acts only when the cookie has no readable lifetime or a
// longer one. Old Max-Age and Expires attributes are then taken out and the new pair goes to the
// end, so "id=1; max-age=86400; Secure" becomes "id=1; Secure" plus the one-hour pair. An expiry
// at 00:30 lies 1800 seconds after kNow, below 3600, and stays as written.
TEST(CookieRulesTest, SetCookieRewrites) {
  const std::string oneHour = std::string("; Max-Age=3600; Expires=") + kInOneHour;
  const struct {
    const char* name;
    std::vector<std::string> rules;
    std::string setCookie;
    std::string expected;  // empty: dropped
  } cases[] = {
      {"no lifetime gets one",
       {"||s.example^$cookie=id;maxAge=3600"},
       "id=1; Path=/",
       "id=1; Path=/" + oneHour},
      {"shorter max-age kept",
       {"||s.example^$cookie=id;maxAge=3600"},
       "id=1; Max-Age=60",
       "id=1; Max-Age=60"},
      {"longer max-age cut",
       {"||s.example^$cookie=id;maxAge=3600"},
       "id=1; max-age=86400; Secure",
       "id=1; Secure" + oneHour},
      {"of two max-ages the last counts, as in browsers",
       {"||s.example^$cookie=id;maxAge=3600"},
       "id=1; Max-Age=86400; Max-Age=60",
       "id=1; Max-Age=86400; Max-Age=60"},
      {"of two expiries the last counts",
       {"||s.example^$cookie=id;maxAge=3600"},
       "id=1; Expires=Thu, 01-Jan-1970 00:00:00 GMT; Expires=Fri, 01 Jan 2027 00:00:00 GMT",
       "id=1" + oneHour},
      {"later expiry cut",
       {"||s.example^$cookie=id;maxAge=3600"},
       "id=1; Expires=Fri, 01 Jan 2027 00:00:00 GMT",
       "id=1" + oneHour},
      {"deletion cookie, dash date, kept",
       {"||s.example^$cookie=id;maxAge=3600"},
       "id=; Expires=Thu, 01-Jan-1970 00:00:00 GMT",
       "id=; Expires=Thu, 01-Jan-1970 00:00:00 GMT"},
      {"two-digit year read",
       {"||s.example^$cookie=id;maxAge=3600"},
       "id=1; expires=Thursday, 01-Jan-26 00:30:00 GMT",
       "id=1; expires=Thursday, 01-Jan-26 00:30:00 GMT"},
      {"garbage expiry is no lifetime",
       {"||s.example^$cookie=id;maxAge=3600"},
       "id=1; Expires=sometime soon",
       "id=1" + oneHour},
      {"sameSite replaced",
       {"||s.example^$cookie=id;sameSite=lax"},
       "id=1; SameSite=None; Secure",
       "id=1; Secure; SameSite=lax"},
      {"removal drops", {"||s.example^$cookie=id"}, "id=1; Path=/", ""},
      {"allowlist keeps",
       {"||s.example^$cookie=id;sameSite=lax", "@@||s.example^$cookie=id"},
       "id=1; SameSite=None",
       "id=1; SameSite=None"},
      {"other cookie untouched", {"||s.example^$cookie=other;maxAge=3600"}, "id=1", "id=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // keep=1 matches none of the rules and stands before the tested cookie, so the comparison also
    // shows that neighbours and their order survive an edit.
    const auto headers =
        Headers("Set-Cookie: keep=1\r\nSet-Cookie: " + c.setCookie + "\r\nX-After: 1\r\n\r\n");
    const bool changed = ApplyCookieRules(Rules(c.rules), false, *headers, [] { return kNow; });
    // A dropped cookie has an empty expected text, which differs from the input and so counts as a
    // change too.
    EXPECT_EQ(changed, c.expected != c.setCookie);
    std::vector<std::string> expected{"keep=1"};
    if (!c.expected.empty()) expected.push_back(c.expected);
    EXPECT_EQ(Values(*headers, "set-cookie"), expected);
  }
}

TEST(CookieRulesTest, BlockingAndAllowlistRulesInEitherOrderKeepTheCookie) {
  for (const auto& rules :
       {std::vector<std::string>{"||s.example^$cookie=id", "@@||s.example^$cookie=id"},
        std::vector<std::string>{"@@||s.example^$cookie=id", "||s.example^$cookie=id"}}) {
    SCOPED_TRACE(rules.front());
    const auto headers = Headers("Set-Cookie: id=1\r\n\r\n");
    // With the allowlist rule in the list the cookie must survive unedited, and the call must
    // report that nothing changed, wherever that rule stands.
    EXPECT_FALSE(ApplyCookieRules(Rules(rules), false, *headers, [] { return kNow; }));
    EXPECT_EQ(Values(*headers, "set-cookie"), std::vector<std::string>{"id=1"});
  }
}

TEST(CookieRulesTest, ASameSiteValueWithAControlCharacterIsNeverWritten) {
  // A lone CR never reaches a rule: the list's rule is refused.
  EXPECT_ANY_THROW(TNetworkRule("||s.example^$cookie=id;maxAge=3600;sameSite=lax\r", 1, 0));
  // A tab inside the value passes the rule, but is no SameSite value either; the lifetime still
  // applies.
  const auto headers = Headers("Set-Cookie: id=1; SameSite=None\r\n\r\n");
  // Only the sameSite part of the rule is skipped; maxAge still makes the call report a change.
  EXPECT_TRUE(ApplyCookieRules(Rules({"||s.example^$cookie=id;maxAge=3600;sameSite=la\tx"}), false,
                               *headers, [] { return kNow; }));
  // The cookie's own SameSite=None must still be there: the old attribute may be taken out only
  // when a valid replacement is written.
  EXPECT_EQ(Values(*headers, "set-cookie"),
            std::vector<std::string>{std::string("id=1; SameSite=None; Max-Age=3600; Expires=") +
                                     kInOneHour});
}

TEST(CookieRulesTest, NothingToDoWithoutCookies) {
  const auto headers = Headers("Content-Type: text/html\r\n\r\n");
  EXPECT_FALSE(ApplyCookieRules(Rules({"||s.example^$cookie"}), true, *headers));
  EXPECT_FALSE(ApplyCookieRules(Rules({"||s.example^$cookie"}), false, *headers));
  // This rule has no cookie modifier at all, unlike the two above, and the block holds no cookie
  // header for any of them.
  EXPECT_FALSE(ApplyCookieRules(Rules({"||s.example^"}), false, *headers));
  // Checked after all three calls, so none of them may have marked the headers as modified.
  EXPECT_FALSE(headers->GetModified());
}

}  // namespace
}  // namespace veq
