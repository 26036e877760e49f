/*
 * Checks the static helpers that translate between filter patterns, regular expressions and
 * escaped text. They keep no state between calls here, so the tests can run in any order. Where an
 * exact string would say too little, the result is compiled with TThreadRegex and tried on sample
 * text.
 */
#include "rules/simple_regex.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

TEST(SimpleRegexTest, PatternToRegex) {
  // The expected values reuse the class's own constants, so the table checks where the host anchor
  // and separator go, not how they are written. A "|" is an anchor only at the ends: "||a|b|"
  // becomes the host anchor, "a", an escaped bar, "b" and "$".
  const std::string host(TSimpleRegex::kRegexStartUrl);
  const std::string sep(TSimpleRegex::kRegexSeparator);
  const struct {
    const char* pattern;
    std::string expected;
  } cases[] = {
      {"||", ".*"},
      {"|", ".*"},
      {"*", ".*"},
      {"", ".*"},
      {"/", ""},
      {"/ab+c/", "ab+c"},
      {"||ads.example^", host + R"(ads\.example)" + sep},
      {"|https://x.example/a|", R"(^https:\/\/x\.example\/a$)"},
      {"a|b", R"(a\|b)"},
      {"|a", "^a"},
      {"a|", "a$"},
      {"||a|b|", host + R"(a\|b$)"},
      {"a", "a"},
      {"a^b*", "a" + sep + "b.*"},
      {"/ads/*.js", R"(\/ads\/.*\.js)"},
      {R"(ad?x=1&y=(2)$[]{}\+)", R"(ad\?x=1&y=\(2\)\$\[\]\{\}\\\+)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(TSimpleRegex::patternToRegex(c.pattern), c.expected);
  }
}

// Tries the anchor on real URLs: a subdomain with an underscore is accepted, an ftp scheme is not.
TEST(SimpleRegexTest, TheHostAnchorCompiles) {
  TThreadRegex regex;
  regex.Create(TSimpleRegex::patternToRegex("||ads.example^"), TRegexOption::IgnoreCase);
  ASSERT_FALSE(regex.Invalid());
  EXPECT_TRUE(regex.IsMatch("wss://cdn_1.ads.example/"));
  EXPECT_FALSE(regex.IsMatch("ftp://ads.example/"));
}

TEST(SimpleRegexTest, PlainShortcut) {
  // Anchors, "^" and "*" split a pattern into pieces: "||ab^cd*efg|" gives "ab", "cd" and "efg".
  // Lower-casing reaches beyond ASCII, as the last row shows.
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"||ab^cd*efg|", "efg"},  // the longest piece
      {"ab*cd", "ab"},          // the first of equal length
      {"||Ads.Example^", "ads.example"},
      {"|https://x.example/", "https://x.example/"},
      {"", ""},
      {"*", ""},
      {"ÄDS", "äds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(TSimpleRegex::extractShortcut(c.pattern), c.expected);
  }
}

TEST(SimpleRegexTest, IsRegexPattern) {
  // A single slash counts as both the opening and the closing one.
  EXPECT_TRUE(TSimpleRegex::isRegexPattern("/"));
  EXPECT_TRUE(TSimpleRegex::isRegexPattern("/a/"));
  EXPECT_FALSE(TSimpleRegex::isRegexPattern("/a"));
  EXPECT_FALSE(TSimpleRegex::isRegexPattern(""));
}

TEST(SimpleRegexTest, EscapesAndUnescapes) {
  EXPECT_EQ(TSimpleRegex::escapeRegexSpecials("a.b*c|d", TRegexEscapeMode::Regex), R"(a\.b\*c\|d)");
  EXPECT_EQ(TSimpleRegex::escapeRegexSpecials(R"([a],\)", TRegexEscapeMode::List), R"(\[a\]\,\\)");
  // This mode leaves "*", "^" and "|" alone, the characters that have a meaning of their own in
  // filter patterns.
  EXPECT_EQ(TSimpleRegex::escapeRegexSpecials("a*.^/|", TRegexEscapeMode::All), R"(a*\.^\/|)");
  // A backslash goes only if the character after it is special in the given mode, so "\q" stays
  // whole.
  EXPECT_EQ(TSimpleRegex::unescapeRegexSpecials(R"(a\.b\*\\x\q)", TRegexEscapeMode::Regex),
            R"(a.b*\x\q)");
  EXPECT_EQ(TSimpleRegex::unescapeRegexSpecials(R"(\[\]\,\a)", TRegexEscapeMode::List), R"([],\a)");
  EXPECT_EQ(TSimpleRegex::unescapeRegexSpecials(R"(\.)", TRegexEscapeMode::All), "");
  EXPECT_EQ(TSimpleRegex::unescapeSpecials(R"(a\nb\tc\\nd\r\b\f\v\q)"), "a\nb\tc\\\nd\r\b\f\v\\q");
}

TEST(SimpleRegexTest, ParseRegexLiteral) {
  const TThreadRegex folded = TSimpleRegex::parseRegexLiteral(R"(/a\/b/i)");
  // The "i" after the closing slash turns off case, and without anchors a match inside the text is
  // enough.
  EXPECT_TRUE(folded.IsMatch("xA/By"));
  const TThreadRegex exact = TSimpleRegex::parseRegexLiteral("/^ab$/");
  EXPECT_TRUE(exact.IsMatch("ab"));
  EXPECT_FALSE(exact.IsMatch("AB"));
  // A broken expression does not throw; the caller has to ask Invalid.
  EXPECT_TRUE(TSimpleRegex::parseRegexLiteral("/a(/").Invalid());
}

}  // namespace
}  // namespace veq
