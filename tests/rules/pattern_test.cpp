/*
 * Checks the verdict a filter pattern gives for a request, for a bare string and under concurrent
 * first use. Patterns are built from text plus a case flag, requests from a URL, and the two meet
 * in Match, whose second argument says the caller has already found the shortcut in the URL. The
 * main table ties each verdict to GetShortcut, since a shortcut missing from a matching URL would
 * make a lookup lose the rule. The other tests cover MatchString, the accessors and eight threads
 * sharing one pattern.
 */
#include "rules/pattern.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "rules/url/request.h"

namespace veq {
namespace {

// Everything except the URL is fixed, so verdicts in these tests differ only through the pattern
// and the URL.
TRequest MakeRequest(std::string_view url) {
  return TRequest(url, "", TRequestType::Other, "", THTTPMethod::GET);
}

TEST(PatternTest, MatchesUrls) {
  const struct {
    const char* pattern;
    bool matchCase;
    const char* url;
    bool expected;
  } cases[] = {
      // host names
      {"||ads.example^", false, "https://ads.example/x.js", true},
      {"||ads.example^", false, "https://sub.ads.example/", true},
      {"||ads.example^", false, "http://ads.example:8080/", true},
      {"||ads.example^", false, "https://myads.example/", false},  // a partial label
      {"||ads.example^", false, "https://ads.example.org/", false},
      {"||Ads.Example^", false, "https://ads.example/", true},
      {"||example.com:8080^", false, "http://example.com:8080/x", true},
      {"||example.com:8080^", false, "http://example.com/x", false},
      {"||example.org/path", false, "https://www.example.org/path", true},
      {"||example.org/path", false, "https://notexample.org/path", false},
      {"||example.org/path", false, "ftp://example.org/path", false},
      // anchors
      {"|https://x.example/ads|", false, "https://x.example/ads", true},
      {"|https://x.example/ads|", false, "https://x.example/ads/more", false},
      {"|https://x.example/ads|", false, "http://y.example/?https://x.example/ads", false},
      {"a|b", false, "https://x.example/a|b", true},
      {"a|b", false, "https://x.example/b", false},
      // separators and wildcards
      {"^ads^", false, "https://x.example/ads/", true},
      {"^ads^", false, "https://x.example/ads", true},  // the end is a separator
      {"^ads^", false, "https://x.example/xads/", false},
      {"^ads^", false, "https://x.example/ads.js", false},  // "." is no separator
      {"/banner/*/img^", false, "https://x.example/banner/a/img?x=1", true},
      {"/banner/*/img^", false, "https://x.example/banner/a/imgs", false},
      // plain text and case
      {"ads", false, "https://x.example/ADS.js", true},
      {"ads", false, "https://x.example/ad.js", false},
      {"Ads", false, "https://x.example/aDs", true},
      {"Ads", true, "https://x.example/ads", false},
      {"Ads", true, "https://x.example/Ads", true},
      {"ads", true, "https://x.example/ADS", false},
      {"ads", true, "https://x.example/ads", true},
      {"ads*", true, "https://x.example/ADS", true},  // plain mode whatever $match-case says
      {"", false, "https://x.example/", true},
      {"*", false, "https://x.example/", true},
      {"|", false, "https://x.example/", true},
      // regular expressions
      {"/ads?\\.js/", false, "https://x.example/ad.js", true},
      {"/(banner)\\d+|popup/", false, "https://x.example/popup", true},
      {"/(banner)\\d+|popup/", false, "https://x.example/banner", false},
      {"/BANNER\\d/", false, "https://x.example/banner1", true},
      {"/BANNER\\d/", true, "https://x.example/banner1", false},
      {"/banner\\.gif$/", false, "https://x.example/banner.gif", true},
      {"/[/", false, "https://x.example/[", false},  // does not compile
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.url);
    const TPattern pattern(c.pattern, c.matchCase);
    const TRequest request = MakeRequest(c.url);
    EXPECT_EQ(pattern.Match(request, false), c.expected);
    // A URL that doesn't match may lack the shortcut, and Match with true may then still say yes,
    // as "ads" does in the next test, so the checks below hold for matching rows only.
    if (!c.expected) continue;
    // What the lookup tables rely on: a matching URL holds the shortcut.
    EXPECT_NE(request.GetUrlLowercase().find(pattern.GetShortcut()), std::string::npos);
    // Vouching for the shortcut must not turn a hit into a miss.
    EXPECT_TRUE(pattern.Match(request, true));
  }
}

// With the flag set, a plain pattern is accepted without a search of the URL: "/other" holds no
// "ads", yet the second call says yes. Callers may pass true only after finding the shortcut
// themselves.
TEST(PatternTest, PlainModeTrustsACheckedShortcut) {
  const TPattern pattern("ads", false);
  const TRequest request = MakeRequest("https://x.example/other");
  EXPECT_FALSE(pattern.Match(request, false));
  EXPECT_TRUE(pattern.Match(request, true));
}

TEST(PatternTest, MatchString) {
  EXPECT_FALSE(TPattern("||ads.example^", false).MatchString("ads.example"));
  // On a bare string the empty pattern accepts "/" but not "/a".
  EXPECT_TRUE(TPattern("", false).MatchString("/"));
  EXPECT_FALSE(TPattern("", false).MatchString("/a"));
  EXPECT_TRUE(TPattern("ads", false).MatchString("x/ads/y"));
  EXPECT_TRUE(TPattern("|ads.example:443", false).MatchString("ads.example:443"));
  // The text is present, but at offset 2, and the leading "|" ties it to offset 0.
  EXPECT_FALSE(TPattern("|ads.example:443", false).MatchString("x.ads.example:443"));
  // An expression that does not compile matches nothing, not even its own text.
  EXPECT_FALSE(TPattern("/(/", false).MatchString("("));
}

TEST(PatternTest, Accessors) {
  const TPattern pattern("||Ads.Example^", false);
  EXPECT_EQ(pattern.GetPattern(), "||Ads.Example^");
  // The shortcut drops the anchor and separator and is lower case, because it is searched for in
  // GetUrlLowercase.
  EXPECT_EQ(pattern.GetShortcut(), "ads.example");
  const struct {
    const char* pattern;
    bool scheme;
  } cases[] = {{"||a", true},       {"http://a", true},   {"https:/", true}, {"://a", true},
               {"HTTP://a", false}, {"|http://a", false}, {"/http:/", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(TPattern(c.pattern, false).HasUriScheme(), c.scheme);
  }
}

// Nothing calls Match before the threads start, so the first use of the pattern happens under
// contention. The expression needs a digit after "ads", so "ads12" hits and "ads" misses.
TEST(PatternTest, ThreadsShareTheFirstPreparation) {
  const TPattern pattern("/ads\\d+/", false);
  const TRequest hit = MakeRequest("https://x.example/ads12");
  const TRequest miss = MakeRequest("https://x.example/ads");
  std::vector<std::jthread> threads;
  std::vector<int> results(8, 0);
  for (int& result : results) {
    // The capture refers to the vector element itself, not to the loop variable, so it stays valid
    // after this step. Each thread writes its own int and needs no lock; the vector must not grow
    // meanwhile.
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        result += pattern.Match(hit, false) && !pattern.Match(miss, false) ? 1 : 0;
      }
    });
  }
  // Destroying a jthread joins it, so all the counts are final before they are read below.
  threads.clear();
  for (const int result : results) EXPECT_EQ(result, 100);
}

}  // namespace
}  // namespace veq
