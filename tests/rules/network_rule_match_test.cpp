/*
 * Checks TNetworkRule against requests and host names, and also rule-to-rule comparisons. Most
 * tests are tables handed to ExpectMatches, which builds a fresh rule and request for each row and
 * compares the answer of Match. The tables go from party, method and type to domains, then to
 * modifiers with conditions of their own, then to hosts written in Unicode. The remaining tests
 * cover MatchHostname, IsBadfilterOf, priority and headers, which have separate entry points. The
 * last one shares a few rules between threads to show that matching on const rules can run
 * concurrently.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "rules/modifiers/header_modifier.h"
#include "rules/network_rule.h"
#include "rules/url/request.h"

namespace veq {
namespace {

using enum TRequestType;
using enum THTTPMethod;

// One row of a matching table. The last three fields have defaults and the rows fill fields by
// position, so a row that sets the method must also spell out the type, and one that sets the app
// must spell out both.
struct MatchCase {
  const char* rule;
  const char* url;
  // The URL of the page that makes the request; empty when there is none.
  const char* source;
  bool expected;
  TRequestType type = Script;
  THTTPMethod method = GET;
  const char* app = "chrome.exe";
};

// The trace names the rule, URL and source of a failing row, because every table reports its
// failures from the same line here.
void ExpectMatches(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " | " + c.url + " from " + c.source);
    const TNetworkRule rule(c.rule, 1, 0);
    const TRequest request(c.url, c.source, c.type, c.app, c.method);
    // Passing true makes Match check the rule's shortcut itself, since no caller has done so here.
    EXPECT_EQ(rule.Match(request, true), c.expected);
  }
}

// Its host is unrelated to ads.example, so requests from this page to ads.example count as
// third-party.
constexpr const char* kPage = "https://page.example/index.html";

TEST(NetworkRuleMatchTest, PartyMethodAndTypes) {
  // An undefined method satisfies neither form of $method: it is not "get", and it does not pass
  // "~post" either. $all covers Document but not the Unknown type. Letter case in a pattern counts
  // when $match-case is present, so without it "Banner" also finds "BANNER".
  ExpectMatches({
      {"||ads.example^", "https://ads.example/a.js", kPage, true},
      {"||ads.example^", "https://ads.example.org/a.js", kPage, false},
      {"||ads.example^$method=get", "https://ads.example/a.js", kPage, true},
      {"||ads.example^$method=get", "https://ads.example/a.js", kPage, false, Script, POST},
      {"||ads.example^$method=get", "https://ads.example/a.js", kPage, false, Script, UNDEFINED},
      {"||ads.example^$method=~post", "https://ads.example/a.js", kPage, true},
      {"||ads.example^$method=~post", "https://ads.example/a.js", kPage, false, Script, POST},
      {"||ads.example^$method=~post", "https://ads.example/a.js", kPage, false, Script, UNDEFINED},
      {"||ads.example^$third-party", "https://ads.example/a.js", kPage, true},
      {"||ads.example^$third-party", "https://ads.example/a.js", "https://www.ads.example/", false},
      {"||ads.example^$~third-party", "https://ads.example/a.js", kPage, false},
      {"||ads.example^$1p", "https://ads.example/a.js", "https://www.ads.example/", true},
      {"||ads.example^$strict3p", "https://ads.example/a.js", "", false},
      {"||ads.example^$strict3p", "https://ads.example/a.js", "https://www.ads.example/", true},
      {"||ads.example^$strict3p", "https://ads.example/a.js", "https://ADS.example/", false},
      {"||ads.example^$strict1p", "https://ads.example/a.js", "", true},
      {"||ads.example^$strict1p", "https://ads.example/a.js", "https://www.ads.example/", false},
      {"||ads.example^$strict1p", "https://ads.example/a.js", "https://ads.example/", true},
      {"||ads.example^$strict-third-party", "https://ads.example/a.js", "https://www.ads.example/",
       true},
      {"||ads.example^$strict-third-party", "https://ads.example/a.js", "https://ads.example/",
       false},
      {"||ads.example^$strict-first-party", "https://ads.example/a.js", "https://www.ads.example/",
       false},
      {"||ads.example^$strict-first-party", "https://ads.example/a.js", "https://ads.example/",
       true},
      {"||ads.example^$script", "https://ads.example/a.js", kPage, true},
      {"||ads.example^$image,font", "https://ads.example/a.js", kPage, false},
      {"||ads.example^$~script", "https://ads.example/a.js", kPage, false},
      {"||ads.example^$~script", "https://ads.example/a.png", kPage, true, Image},
      {"||ads.example^$all", "https://ads.example/", kPage, true, Document},
      {"||ads.example^$all", "https://ads.example/", kPage, false, Unknown},
      {"||ads.example/Banner$match-case", "https://ads.example/banner", kPage, false},
      {"||ads.example/Banner$match-case", "https://ads.example/Banner", kPage, true},
      {"||ads.example/Banner", "https://ads.example/BANNER", kPage, true},
      {"/ads\\d+\\./", "https://x.example/ads12.js", kPage, true},
      {"/ads\\d+\\./", "https://x.example/ads.js", kPage, false},
  });
}

// A permitted domain covers its subdomains and needs a source, so an empty source fails it; a rule
// with nothing but exclusions passes without one. An exclusion beats a permission:
// "page.example|~sub.page.example" refuses the subdomain. "page.*" accepts page.co.uk but not
// mypage.co.uk, because the name has to match from a label boundary.
TEST(NetworkRuleMatchTest, DomainRestrictions) {
  ExpectMatches({
      {"||ads.example^$domain=page.example", "https://ads.example/a.js", kPage, true},
      {"||ads.example^$domain=page.example", "https://ads.example/a.js",
       "https://sub.page.example/", true},
      {"||ads.example^$domain=page.example", "https://ads.example/a.js", "https://other.example/",
       false},
      {"||ads.example^$domain=page.example", "https://ads.example/a.js", "", false},
      {"||ads.example^$domain=~page.example", "https://ads.example/a.js", kPage, false},
      {"||ads.example^$domain=~page.example", "https://ads.example/a.js", "https://other.example/",
       true},
      {"||ads.example^$domain=~page.example", "https://ads.example/a.js", "", true},
      {"||ads.example^$domain=page.example|~sub.page.example", "https://ads.example/a.js",
       "https://sub.page.example/", false},
      {"||ads.example^$domain=page.*", "https://ads.example/a.js", "https://page.co.uk/", true},
      {"||ads.example^$domain=page.*", "https://ads.example/a.js", "https://mypage.co.uk/", false},
      {"||ads.example^$domain=/^pa[a-z]+\\./", "https://ads.example/a.js", kPage, true},
      // A page itself: a pattern that is no scheme-anchored mask may be found by its own host.
      {"ads.example/banner$domain=ads.example", "https://ads.example/banner/", "", true, Document},
      {"ads.example/banner$domain=ads.example", "https://ads.example/banner/", kPage, true,
       Document},
      {"/banner$domain=ads.example", "https://x.example/banner/", kPage, false, Document},
      {"||ads.example^$domain=ads.example", "https://ads.example/", "", false, Document},
      {"||ads.example^$domain=page.example", "https://ads.example/", kPage, true, Document},
      {"||ads.example^$domain=~ads.example", "https://ads.example/", "", false, Document},
      {"||ads.example^$domain=~ads.example", "https://ads.example/", kPage, true, Document},
      {"/banner$domain=ads.example", "https://ads.example/banner/", "", false, SubDocument},
  });
}

// $removeparam without a type applies to Document and SubDocument requests. Naming a type replaces
// that default instead of adding to it, so "removeparam=p,script" matches a script and no longer
// matches a page.
TEST(NetworkRuleMatchTest, PageLevelModifiersDenyallowToAndApp) {
  // $denyallow and $to look at the host being requested, where $domain looks at the page. A host
  // named in $denyallow also exempts its subdomains, as img.cdn.example shows. App names are
  // compared without regard to case, so "chrome.exe" accepts "Chrome.EXE".
  ExpectMatches({
      {"||ads.example^$removeparam=p", "https://ads.example/?p=1", kPage, true, Document},
      {"||ads.example^$removeparam=p", "https://ads.example/?p=1", kPage, true, SubDocument},
      {"||ads.example^$removeparam=p", "https://ads.example/?p=1", kPage, false, Script},
      {"||ads.example^$removeparam=p,script", "https://ads.example/?p=1", kPage, true, Script},
      {"||ads.example^$removeparam=p,script", "https://ads.example/?p=1", kPage, false, Document},
      {"||ads.example^$referrerpolicy=origin", "https://ads.example/", kPage, false, Image},
      {"||ads.example^$permissions=camera=()", "https://ads.example/", "", true, Document},
      // A whole-URL transform leaves requests with a body alone unless $method says otherwise.
      {"||ads.example^$urltransform=/^http:/https:/", "http://ads.example/", kPage, true},
      {"||ads.example^$urltransform=/^http:/https:/", "http://ads.example/", kPage, true, Script,
       UNDEFINED},
      {"||ads.example^$urltransform=/^http:/https:/", "http://ads.example/", kPage, false, Script,
       POST},
      {"||ads.example^$urltransform=/^http:/https:/,method=post", "http://ads.example/", kPage,
       true, Script, POST},
      {"||ads.example^$urltransform=/ads/x/", "http://ads.example/ads", kPage, true, Script, POST},
      {"*$script,denyallow=cdn.example", "https://cdn.example/a.js", kPage, false},
      {"*$script,denyallow=cdn.example", "https://img.cdn.example/a.js", kPage, false},
      {"*$script,denyallow=cdn.example", "https://ads.example/a.js", kPage, true},
      {"*$to=ads.example", "https://ads.example/a.js", kPage, true},
      {"*$to=ads.example", "https://x.example/a.js", kPage, false},
      {"*$to=~ads.example", "https://ads.example/a.js", kPage, false},
      {"*$to=~ads.example", "https://x.example/a.js", kPage, true},
      {"||ads.example^$app=chrome.exe", "https://ads.example/a.js", kPage, true, Script, GET,
       "Chrome.EXE"},
      {"||ads.example^$app=chrome.exe", "https://ads.example/a.js", kPage, false, Script, GET,
       "firefox.exe"},
      {"||ads.example^$app=~chrome.exe", "https://ads.example/a.js", kPage, false},
      {"||ads.example^$app=~chrome.exe", "https://ads.example/a.js", kPage, true, Script, GET,
       "firefox.exe"},
  });
}

// Hosts arrive in their ASCII form ("xn--bcher-kva.example" for "bücher.example"); rules written
// in Unicode match them, and keep the text they were written in.
TEST(NetworkRuleMatchTest, HostsWrittenInUnicodeMatchTheirAsciiForm) {
  // Serves as the requesting page in the $domain rows, so the conversion is tested on the source
  // as well as on the requested URL.
  constexpr const char* kAscii = "https://xn--bcher-kva.example/";
  // Upper-case "BÜCHER" has to end up at the same ASCII host, so case folding must cover more than
  // ASCII letters. One row gives the request URL in Unicode too. "buecher.example" is a different
  // host and not another spelling, so it must not match.
  ExpectMatches({
      {"||bücher.example^", "https://xn--bcher-kva.example/a.js", kPage, true},
      {"||BÜCHER.example^", "https://xn--bcher-kva.example/a.js", kPage, true},
      {"||bücher.example^", "https://buecher.example/a.js", kPage, false},
      {"||bücher.example/ads/", "https://xn--bcher-kva.example/ads/a.js", kPage, true},
      {"||bücher.example^$script", "https://bücher.example/a.js", kPage, true},
      {"|https://bücher.example/ads/", "https://xn--bcher-kva.example/ads/a.js", kPage, true},
      {"||ads.example^$domain=bücher.example", "https://ads.example/a.js", kAscii, true},
      {"||ads.example^$domain=bücher.*", "https://ads.example/a.js", kAscii, true},
      {"||ads.example^$domain=~bücher.example", "https://ads.example/a.js", kAscii, false},
      {"*$script,denyallow=bücher.example", "https://xn--bcher-kva.example/a.js", kPage, false},
      {"*$to=bücher.example", "https://xn--bcher-kva.example/a.js", kPage, true},
      {"*$to=~bücher.example", "https://xn--bcher-kva.example/a.js", kPage, false},
  });
  for (const char* text : {"||bücher.example^", "||ads.example^$domain=bücher.example"}) {
    // The temporary rule lives until the end of this statement, so the text is compared while the
    // rule still exists.
    EXPECT_EQ(TNetworkRule(text, 1, 0).GetText(), text);
  }
}

TEST(NetworkRuleMatchTest, ShortcutCheckCanBeLeftToTheCaller) {
  // The pattern "banner" does not occur in the URL below, so the two calls differ in nothing but
  // who is responsible for the shortcut.
  const TNetworkRule rule("banner", 1, 0);
  const TRequest request("https://ads.example/a.js", kPage, Script, "", GET);
  EXPECT_FALSE(rule.Match(request, true));
  // Match does not look for the text again in this mode, so false may be passed only after the
  // shortcut has been found in the URL. Otherwise the rule reports a match that is not there, as
  // it does here.
  EXPECT_TRUE(rule.Match(request, false));  // the caller vouches for the shortcut
}

// Matches a bare host instead of a URL. "||" does not reach subdomains in these cases:
// sub.ads.example needs "||*.ads.example^".
TEST(NetworkRuleMatchTest, MatchHostname) {
  const struct {
    const char* rule;
    const char* host;
    // Lets patterns that name a port be tested: "||ads.example:8080^" matches "ads.example:8080"
    // and fails on port 443. It is left empty in rows whose patterns have no port.
    const char* hostWithPort;
    const char* app;
    // For "||ads*ads.example^" on "ads.example", the first piece uses up "ads" and leaves
    // ".example", which does not contain the second piece, so the answer is false.
    bool expected;
  } cases[] = {
      {"||ads.example^", "ads.example", "ads.example:443", "", true},
      {"||ads.example^", "ADS.example", "ADS.example:443", "", true},
      {"||ads.example^", "sub.ads.example", "sub.ads.example:443", "", false},
      {"||*.ads.example^", "sub.ads.example", "sub.ads.example:443", "", true},
      {"||ads.example:8080^", "ads.example", "ads.example:8080", "", true},
      {"||ads.example:8080^", "ads.example", "ads.example:443", "", false},
      {"|[2001:db8::1]|", "[2001:db8::1]", "[2001:db8::1]:443", "", true},
      {"|[2001:db8::1]:8443|", "[2001:db8::1]", "[2001:db8::1]:8443", "", true},
      {"||ads*track*.example^", "ads-track-x.example", "", "", true},
      {"||ads*ads.example^", "ads.example", "", "", false},  // pieces may not overlap
      {"||ads.*.example^", "ads.cdn.example", "", "", true},
      {"/^ads\\.example:\\d+$/", "ads.example", "ads.example:8080", "", true},
      {"||ads.example^$app=chrome.exe", "ads.example", "ads.example:443", "Chrome.exe", true},
      {"||ads.example^$app=chrome.exe", "ads.example", "ads.example:443", "firefox.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " | " + c.host + " | " + c.hostWithPort);
    EXPECT_EQ(TNetworkRule(c.rule, 1, 0).MatchHostname(c.host, c.hostWithPort, c.app), c.expected);
  }
}

// The two rules must agree on pattern, allowlist mark, types, party, $important and $denyallow,
// apart from $badfilter itself.
TEST(NetworkRuleMatchTest, IsBadfilterOf) {
  const struct {
    const char* badfilter;
    const char* rule;
    // Permitted domains are compared loosely: one shared domain is enough, and so is a list on one
    // side alone, but a.example against b.example fails. Excluded domains are stricter, so
    // "~a.example" does not cancel a rule without it. The first rule must carry $badfilter and the
    // second must not.
    bool expected;
  } cases[] = {
      {"||ads.example^$badfilter", "||ads.example^", true},
      {"||ads.example^$badfilter", "||ads.example^$script", false},
      {"||ads.example^$badfilter", "@@||ads.example^", false},
      {"||ads.example^$badfilter", "||ads.example^$third-party", false},
      {"||ads.example^$badfilter", "||ads.example^$badfilter", false},
      {"||ads.example^", "||ads.example^", false},
      {"||ads.example^$important,badfilter", "||ads.example^$important", true},
      {"||ads.example^$~third-party,badfilter", "||ads.example^$~third-party", true},
      {"||ads.example^$domain=a.example,badfilter", "||ads.example^$domain=b.example|a.example",
       true},
      {"||ads.example^$domain=a.example,badfilter", "||ads.example^", true},
      {"||ads.example^$badfilter", "||ads.example^$domain=a.example", true},
      {"||ads.example^$domain=a.example,badfilter", "||ads.example^$domain=b.example", false},
      {"||ads.example^$domain=~a.example,badfilter", "||ads.example^$domain=~a.example", true},
      {"||ads.example^$domain=~a.example,badfilter", "||ads.example^", false},
      {"*$script,denyallow=a.example,badfilter", "*$script,denyallow=a.example", true},
      {"*$script,denyallow=a.example,badfilter", "*$script", false},
      {"*$script,badfilter", "*$script,denyallow=a.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.badfilter) + " of " + c.rule);
    EXPECT_EQ(TNetworkRule(c.badfilter, 1, 0).IsBadfilterOf(TNetworkRule(c.rule, 1, 0)),
              c.expected);
  }
}

TEST(NetworkRuleMatchTest, PriorityAndHeaders) {
  const TNetworkRule a("||a.example^$script", 1, 0);
  const TNetworkRule b("||b.example^$script", 1, 1);
  const TNetworkRule important("||b.example^$important", 1, 2);
  // Neither rule outranks the other, so a different host or a different last constructor argument
  // does not break the tie. Callers must expect false in both directions.
  EXPECT_FALSE(a.IsHigherPriorityThan(b));
  EXPECT_FALSE(b.IsHigherPriorityThan(a));
  EXPECT_TRUE(important.IsHigherPriorityThan(a));
  EXPECT_FALSE(a.IsHigherPriorityThan(important));

  const TNetworkRule header("||a.example^$header=x-ad:yes", 1, 0);
  // Header names are compared without regard to case, so "x-ad" in the rule finds "X-Ad", but the
  // value has to fit as well.
  EXPECT_TRUE(header.MatchHeaders({{"X-Ad", "yes"}}));
  EXPECT_FALSE(header.MatchHeaders({{"X-Ad", "no"}}));
  EXPECT_FALSE(header.MatchHeaders({}));
  // A rule without $header gives false here, not a free pass, so this result alone does not say
  // whether such a rule applies.
  EXPECT_FALSE(a.MatchHeaders({{"X-Ad", "yes"}}));
}

// Rules are shared by every matching thread; the first matches also prepare the patterns.
TEST(NetworkRuleMatchTest, ManyThreadsMatchTheSameRules) {
  // Match must not be called on these rules before the threads start. Otherwise the patterns would
  // already be prepared, and their first use by several threads at once would go untested.
  const TNetworkRule rules[] = {
      TNetworkRule("||ads.example^$script", 1, 0),
      TNetworkRule("/banner\\d+/$domain=page.example", 1, 1),
      TNetworkRule("ads.example/banner*y^", 1, 2),
  };
  // One request that all three rules accept: the first by host and type, the second by "banner12"
  // and the page's domain, the third because "*" covers "12/x-" and "^" takes the "?".
  const TRequest hit("https://ads.example/banner12/x-y?", kPage, Script, "", GET);
  const TRequest miss("https://other.example/a.js", kPage, Image, "", GET);
  // Declared outside the inner block because the threads hold references to it, as they do to the
  // rules and requests. It is atomic since eight threads may increment it together.
  std::atomic<int> wrong = 0;
  {
    // Destroying the vector at the end of this block joins every jthread. Without the block the
    // threads could still be running when the counter is read below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
          for (const TNetworkRule& rule : rules) {
            if (!rule.Match(hit, true) || rule.Match(miss, true)) ++wrong;
          }
        }
      });
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace veq
