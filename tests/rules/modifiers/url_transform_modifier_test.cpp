/*
 * Checks $urltransform from its parts up to whole rules. The first tests cover the static helpers:
 * splitting a value into steps, resolving dot segments in a path, and decoding Base64 and
 * percent-encoded text. The later ones build a TUrlTransformModifier and call Transform, which
 * applies the steps in order, each to the result of the one before. A recurring rule is that a
 * result that cannot be used leaves the original URL in place rather than raising an error; errors
 * come from the constructor.
 */
#include "rules/modifiers/url_transform_modifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rules/rules_error.h"

namespace veq {
namespace {

using test::kNoError;
using test::RulesErrorOf;

TEST(UrlTransformModifierTest, SplitsTheValueIntoSegments) {
  const struct {
    const char* value;
    // The pieces stay raw: escapes are not removed, and empty pieces are kept, so "pct||b64" gives
    // three. A "|" inside an expression or its replacement does not split, which is why
    // "/x|y/z/|pct" gives two pieces and not three.
    std::vector<std::string> segments;
  } cases[] = {
      {"a\\|b", {"a\\|b"}},
      {"/x|y/z/|pct", {"/x|y/z/", "pct"}},
      {"/a/b/|/c/d/|b64", {"/a/b/", "/c/d/", "b64"}},
      {"pct||b64", {"pct", "", "b64"}},
      {"|", {"", ""}},
      {"/a\\/|b/c/|pct", {"/a\\/|b/c/", "pct"}},
      {"x/y|z", {"x/y", "z"}},  // "/" opens an expression only at a segment's start
      {"/a/b/i|pct", {"/a/b/i", "pct"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TUrlTransformModifier::SplitTransformValue(c.value), c.segments);
  }
}

TEST(UrlTransformModifierTest, NormalizesDotSegments) {
  const struct {
    const char* path;
    // "%2E" counts as a dot in either case, so encoding cannot hide a dot segment. A final ".."
    // removes the segment before it and keeps the slash: "/a/b/.." becomes "/a/". Going above the
    // root stops at the root, and empty segments survive.
    const char* normalized;
  } cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"/a/b/.", "/a/b/"},
      {"/a/..", "/"},
      {"/%2E%2e/x", "/x"},
      {"/a/%2e/b", "/a/b"},
      {"/a/.%2E/b", "/b"},
      {"/", "/"},
      {"/a//b/", "/a//b/"},
      {"/../../a", "/a"},
      {"/a/b/..", "/a/"},
      {"/.a/..b", "/.a/..b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TUrlTransformModifier::NormalizeTransformPath(c.path), c.normalized);
  }
}

TEST(UrlTransformModifierTest, DecodesBase64AndPercentSegments) {
  const struct {
    const char* text;
    // A null pointer means that the decoder must hand the text back unchanged. Decoding is all or
    // nothing: "%C3%A9 and %zz" keeps even its valid part encoded because of the bad escape at the
    // end. The padding-free "aHR0cHM6Ly9leGFtcGxlLm9yZw" has 26 characters and decodes as if two
    // "=" brought it to 28.
    const char* b64;
    const char* pct;
  } cases[] = {
      {"aHR0cHM6Ly9leGFtcGxlLm9yZy8_cT0x", "https://example.org/?q=1", nullptr},
      {"aHR0cHM6Ly9leGFtcGxlLm9yZw", "https://example.org", nullptr},  // padding left off
      {"aHR0cHM6Ly9leGFtcGxlLm9yZw==", "https://example.org", nullptr},
      {"4oKs", "\xE2\x82\xAC", nullptr},
      {"-_8", nullptr, nullptr},    // decodes to bytes that are not UTF-8
      {"a:b?", nullptr, nullptr},   // outside the alphabet
      {"abcde", nullptr, nullptr},  // a length that padding cannot mend
      {"ab=c", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"%E2%82%AC", nullptr, "\xE2\x82\xAC"},
      {"a%20b+c%2Fd", nullptr, "a b+c/d"},
      {"https%3A%2F%2Fexample.org%2F%3Fq%3D1", nullptr, "https://example.org/?q=1"},
      {"100%", nullptr, nullptr},
      {"%C3", nullptr, nullptr},
      {"%C3%A9 and %zz", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both decoders see every row, so text meant for one also shows that the other leaves it
    // alone.
    EXPECT_EQ(TUrlTransformModifier::DecodeBase64Segment(c.text), c.b64 ? c.b64 : c.text);
    EXPECT_EQ(TUrlTransformModifier::DecodePercentSegment(c.text), c.pct ? c.pct : c.text);
  }
}

TEST(UrlTransformModifierTest, Transforms) {
  const struct {
    const char* value;
    const char* url;
    const char* expected;
    bool wholeUrl;
  } cases[] = {
      // Whole-URL transforms unwrap redirect links.
      {"/^https?:\\/\\/[^?]+\\?.*?url=([^&]+).*$/$1/|pct",
       "https://track.example/out?id=7&url=https%3A%2F%2Fshop.example%2Fp%3Fa%3D1&x=2",
       "https://shop.example/p?a=1", true},
      {"/^https?:\\/\\/[^?]+\\?u=([^&]+)$/\\$1/|b64",
       "https://r.example/go?u=aHR0cHM6Ly9leGFtcGxlLm9yZy9h", "https://example.org/a", true},
      {"/^http.*\\?to=(.*)$/$1/|pct", "https://r.example/?to=javascript%3Avoid(0)",
       "https://r.example/?to=javascript%3Avoid(0)", true},
      {"/^http.*\\?to=(.*)$/$1/", "https://r.example/?to=example.org",
       "https://r.example/?to=example.org", true},
      {"/^http.*\\?to=(.*)$/$1/", "https://r.example/?to=https://",
       "https://r.example/?to=https://", true},
      {"/^http.*\\?to=(.*)$/$1/", "https://r.example/?to=WSS://live.example/s",
       "WSS://live.example/s", true},
      {"b64| /^https:(.*)/http:$1/ ", "https://a.example/", "http://a.example/", true},
      // Path transforms keep the origin, query and fragment.
      {"/\\/ads\\/(\\d+)/\\/content\\/$1/", "https://a.example/x/ads/7?q=1#f",
       "https://a.example/x/content/7?q=1#f", false},
      {"/\\/ads\\/(\\d+)/\\/content\\/$1/", "https://a.example/x/ads/7",
       "https://a.example/x/content/7", false},
      {"/^\\/x/@evil.example\\/x/", "https://a.example/x/1", "https://a.example/x/1", false},
      {"/^\\/x/\\/\\/x/", "https://a.example/x/1", "https://a.example//x/1", false},
      {"/^\\/x/y/", "https://a.example/x/1", "https://a.example/x/1", false},  // «a.exampley»
      {"/zzz/y/", "https://a.example/a/./b", "https://a.example/a/./b", false},
      {"/b$/c/", "https://a.example/a/./b", "https://a.example/a/c", false},
      {"/^\\/$/\\/home/", "https://a.example", "https://a.example/home", false},
      {"/^\\/\\?/\\/home?/", "https://a.example?q", "https://a.example/home?q", false},
      // The normalisation alone («?» dropped) changes nothing.
      {"/\\?$//", "https://a.example/p?", "https://a.example/p?", false},
      {"/a/b/", "://a/a", "://a/a", false},
      {"/a/b/", "no scheme/a", "no scheme/a", false},
      {"pct", "https://a.example/%E2%82%AC?x=%41", "https://a.example/\xE2\x82\xAC?x=A", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " on " + c.url);
    const TUrlTransformModifier modifier(c.value, false);
    EXPECT_EQ(modifier.IsWholeUrl(), c.wholeUrl);
    EXPECT_EQ(modifier.GetValue(), c.value);
    EXPECT_EQ(modifier.Transform(c.url), c.expected);
  }
}

// Steps whose expression matches the empty string each multiply the URL; chained, they would
// take seconds and gigabytes per request. The URL is kept instead.
TEST(UrlTransformModifierTest, KeepsTheUrlWhenStepsGrowItWithoutBound) {
  const std::string step = "/(?:)/0123456789abcdef/";
  std::string value = step;
  // Makes eight steps in all. The expression matches at every position, so a text of n characters
  // grows to 17n + 16. The 14 characters of "/some/path?q=1" become 254 after one step and would
  // pass 100 billion after eight.
  for (int i = 0; i < 7; ++i) value += "|" + step;
  const TUrlTransformModifier modifier(value, false);
  const std::string url = "https://a.example/some/path?q=1";
  EXPECT_EQ(modifier.Transform(url), url);
  // One such step on its own stays within bounds and applies.
  const TUrlTransformModifier once("/^\\/a/\\/bb/", false);
  EXPECT_EQ(once.Transform("https://a.example/a"), "https://a.example/bb");
}

TEST(UrlTransformModifierTest, RefusesInvalidValues) {
  const struct {
    const char* value;
    // Allowlist rules may leave the value empty; for other rules that is an error.
    bool isAllowlist;
    const char* message;
  } cases[] = {
      {"", false, "Invalid $urltransform rule, urltransform value must not be empty"},
      {"", true, kNoError},
      {"/a/", false, kNoError},
      {"/a", false, "Invalid regexp substitution value: \"/a\""},
      {"/a/b/q", false, "Invalid regular expression flags: \"q\""},
      {"pct|/(a/b/", false, "Invalid regular expression: \"(a\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RulesErrorOf([&] { TUrlTransformModifier(c.value, c.isAllowlist); }), c.message);
  }
  const TUrlTransformModifier allow("", true);
  EXPECT_FALSE(allow.IsWholeUrl());
  // With no steps to apply, the URL comes back as it was.
  EXPECT_EQ(allow.Transform("https://a.example/x"), "https://a.example/x");
}

}  // namespace
}  // namespace veq
