/*
 * Checks the literal text that ExtractRegexShortcut takes from a regular expression, and proves
 * each choice against real matches. Every row's expression is also converted with TSimpleRegex and
 * compiled, and each sample text must both match it and contain the shortcut. A shortcut that is
 * too short only costs speed, while one that a matching text lacks would lose rules.
 */
#include "rules/regex_shortcut.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "foundation/text/thread_regex.h"
#include "rules/simple_regex.h"

namespace veq {
namespace {

// Each row: the expression, its shortcut, and texts the expression matches, every one of which
// must hold the shortcut (what the lookup tables rely on).
TEST(RegexShortcutTest, TakesOnlyCertainText) {
  // Text counts only if no match can do without it. In "/x(abcd)+y/" the group occurs at least
  // once, so "abcd" is taken; with "*" it may be absent and "x" is left. A quantifier also takes
  // back the character before it: "/ab*c/" gives "a", as "ac" matches too. Text inside a lookahead
  // is passed over.
  const struct {
    const char* pattern;
    const char* shortcut;
    std::vector<const char*> matches;
  } cases[] = {
      {"/ads?\\.js/", ".js", {"https://x.example/ad.js"}},
      {"/(banner)\\d+|popup/", "", {"https://x.example/popup"}},
      {"/^ads|tracker/", "", {"https://x.example/tracker"}},  // a top-level "|"
      {"/^https?:\\/\\/ads\\.example\\.com\\//", "ads.example.com/", {"http://ads.example.com/"}},
      {"/banner[0-9]+\\.gif/", "banner", {"/banner12.gif"}},
      {"/ad(vert|s)isement/", "isement", {"/adsisement"}},
      {"/(ads)?tracker/", "tracker", {"/tracker"}},
      {"/(tracking)?ad/", "ad", {"/ad"}},
      {"/x(abcd){0,2}y/", "x", {"/xy"}},
      {"/x(abcd){,2}y/", "x", {}},
      {"/x(abcd)*y/", "x", {"/xy"}},
      {"/x(abcd)+y/", "abcd", {"/xabcdy"}},
      {"/x(ab(cdef)gh|i)j/", "x", {"/xij"}},
      {"/ab*c/", "a", {"/ac"}},
      {"/abc{0}d/", "ab", {"/abd"}},
      {"/a{2}bc/", "bc", {"/aabc"}},
      {"/ab{x/", "ab", {"/ab{x"}},  // "{" that is no quantifier is a literal
      {"/ads??x/", "ad", {"/adx"}},
      {"/foo(?!bar)bazz/", "bazz", {"/foobazz"}},
      {"/a(?!tracking)b/", "a", {"/ab"}},
      {"/a(?=bcd)bcde/", "bcde", {"/abcde"}},
      {"/(?<name>abc)d/", "abc", {"/abcd"}},
      {"/(?P<name>abc)d/", "abc", {"/abcd"}},
      {"/(?i)ads/", "ads", {"/ADS"}},
      {"/(?i:banner)x/", "banner", {"/BANNERx"}},
      {"/(?x)ab cd/", "", {"/abcd"}},  // extended mode: the blank is no text
      {"/(a)?(?(1)bcd)de/", "de", {"/de", "/abcdde"}},
      {"/(*UCP)abc/", "abc", {"/abc"}},
      {"/(?#note)abc/", "abc", {"/abc"}},
      {"/\\Qa.b\\E/", "", {"/a.b"}},
      {"/\\x41bcd/", "bcd", {"/Abcd"}},
      {"/\\x{263a}ab/",
       "ab",
       {"/\xE2\x98\xBA"
        "ab"}},
      {"/\\pLabc/", "abc", {"/xabc"}},
      {"/\\p{Lu}ab/", "ab", {"/Xab"}},
      {"/(a)\\1bc/", "bc", {"/aabc"}},
      {"/\\0123x/", "x", {"/\n3x"}},
      {"/a[\\\\]|x]b/", "", {"x]b"}},  // an escaped backslash does not hide the "]"
      {"/[]ab]cd/", "cd", {"/acd"}},
      {"/[[:alpha:]]xy/", "xy", {"/axy"}},
      {"/(?:https?:\\/\\/)?(www\\.)?example\\.com/", "example.com", {"example.com"}},
      {"/foo|https:\\/\\/ads/", "", {"foo"}},  // text before ":\/\/" still counts for "|"
      {"/Banner/", "banner", {"/Banner"}},
      {"/ab/", "ab", {"ab"}},
      {"/a/", "a", {"a"}},
      {"//", "", {}},
      {"/", "", {}},
      {"ab", "", {}},  // no regular expression
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::string shortcut = ExtractRegexShortcut(c.pattern);
    EXPECT_EQ(shortcut, c.shortcut);
    TThreadRegex regex;
    // Compiled without regard to case, so "/(?x)ab cd/" and the like are judged by the regex
    // engine itself and not by the extractor's reading of them.
    regex.Create(TSimpleRegex::patternToRegex(c.pattern), TRegexOption::IgnoreCase);
    // Rows without texts, such as "/x(abcd){,2}y/", check the shortcut alone.
    for (const char* text : c.matches) {
      SCOPED_TRACE(text);
      EXPECT_TRUE(regex.IsMatch(text));
      std::string lower(text);
      // Shortcuts are lower case, so the text is folded before the search: "/Banner" becomes
      // "/banner". The cast to unsigned char is needed because tolower is undefined for negative
      // values, which the UTF-8 bytes in one row would give where char is signed.
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // An empty shortcut is found in any text, so for those rows only the match above tells
      // something.
      EXPECT_NE(lower.find(shortcut), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace veq
