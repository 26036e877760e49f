/*
 * Checks how the text of a cosmetic rule is taken apart, step by step. The leftmost marker, such
 * as "##", splits the text into a pattern before it and content after it; the pattern may then
 * open with a [$...] modifier list, followed by domains. Tables of inputs go through one step at a
 * time, so a failure points at the step at fault. Bad input raises VeqRulesException, whose whole
 * message is compared.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/cosmetic/cosmetic_rule_marker.h"
#include "engine/cosmetic/cosmetic_rule_modifiers.h"
#include "engine/cosmetic/cosmetic_rule_parser.h"
#include "engine/cosmetic/cosmetic_rule_pattern.h"
#include "foundation/exceptions.h"

namespace veq {
namespace {

using Kind = TCosmeticRuleMarker;

// The message a call raises as VeqRulesException; empty when it raises nothing.
template <typename Call>
std::string RaisedMessage(Call call) {
  // Only VeqRulesException is caught. Any other exception leaves this function and fails the test,
  // so the error tables also fix the type that is raised.
  try {
    call();
  } catch (const VeqRulesException& e) {
    return e.what();
  }
  // As no exception reads as an empty message, an empty error in a table means that the input must
  // be accepted.
  return {};
}

TEST(CosmeticRuleMarkerTest, FindsTheLeftmostMarker) {
  struct Case {
    std::string text;
    // Zero-based offset of the marker's first character: 11 after "example.org". It is -1,
    // together with cmNone, when the text has no marker.
    int position;
    Kind kind;
  };
  // Position decides between two markers, not their kind: "a$$b##c" gives the HTML marker at 1 and
  // "a##b$$c" the hiding marker at 1. In "a ##b#?#c" the "##" at 2 is passed over because of the
  // space, so the "#?#" at 5 is found.
  const std::vector<Case> cases = {
      {"example.org##.ad", 11, Kind::cmElementHiding},
      {"##.ad", 0, Kind::cmElementHiding},
      {"example.org#@#.ad", 11, Kind::cmElementHidingException},
      {"example.org#?#div:has(a)", 11, Kind::cmElementHidingExtCss},
      {"example.org#@?#div:has(a)", 11, Kind::cmElementHidingExtCssException},
      {"example.org#$#body { x }", 11, Kind::cmCss},
      {"example.org#@$#body { x }", 11, Kind::cmCssException},
      {"example.org#$?#.ad {x}", 11, Kind::cmCssExtCss},
      {"example.org#@$?#.ad {x}", 11, Kind::cmCssExtCssException},
      {"example.org#%#window.x=1", 11, Kind::cmJs},
      {"example.org#@%#window.x=1", 11, Kind::cmJsException},
      {"example.org$$script[tag-content='x']", 11, Kind::cmHtml},
      {"example.org$@$script", 11, Kind::cmHtmlException},
      {"a##b#@#c", 1, Kind::cmElementHiding},
      {"a$$b##c", 1, Kind::cmHtml},
      {"a##b$$c", 1, Kind::cmElementHiding},
      // "##" and "#@#" right after a space are no marker; the scan goes on.
      {"a ##b", -1, Kind::cmNone},
      {"a #@#b", -1, Kind::cmNone},
      {"a ##b#?#c", 5, Kind::cmElementHidingExtCss},
      {"a #%#b", 2, Kind::cmJs},
      // A network rule's options.
      {"||example.org^$script,domain=a.example", -1, Kind::cmNone},
      {"a#", -1, Kind::cmNone},
      {"a$", -1, Kind::cmNone},
      {"a#@", -1, Kind::cmNone},
      {"", -1, Kind::cmNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TCosmeticRuleMarkerPosition found = FindCosmeticRuleMarker(c.text);
    EXPECT_EQ(found.Position, c.position);
    EXPECT_EQ(found.Kind, c.kind);
  }
}

TEST(CosmeticRuleMarkerTest, MarkerTests) {
  // The marker table has no entry for cmNone, so entry i belongs to kind i + 1. Changing the order
  // of one without the other breaks this.
  for (std::size_t i = 0; i < kCosmeticRuleMarkers.size(); ++i) {
    const std::string_view marker = kCosmeticRuleMarkers[i];
    SCOPED_TRACE(std::string(marker));
    EXPECT_EQ(CosmeticRuleMarkerText(static_cast<Kind>(i + 1)), marker);
    // Kinds 2, 4, ..., 12 are the exceptions.
    EXPECT_EQ(IsExceptionMarker(marker), i % 2 == 1);
    // Extended CSS has two pairs of markers, entries 2 and 3 and entries 6 and 7, each a marker
    // followed by its exception.
    EXPECT_EQ(IsExtendedCssMarker(marker), i == 2 || i == 3 || i == 6 || i == 7);
  }
  EXPECT_EQ(CosmeticRuleMarkerText(Kind::cmNone), "");
  // A piece of a marker is not enough for these two checks: "@" and "#?" occur inside markers but
  // are none themselves.
  EXPECT_FALSE(IsExceptionMarker("@"));
  EXPECT_FALSE(IsExtendedCssMarker("#?"));
}

TEST(CosmeticRuleParserTest, SplitsByMarker) {
  struct Case {
    std::string text;
    TResultTextByMarker result;
    std::string error;
  };
  // The pattern keeps its spaces, while the content is trimmed at both ends. Control characters
  // count as blank there, so "\x01\t" is empty content. A second marker stays in the content:
  // "a##b#@#c" gives "b#@#c".
  const std::vector<Case> cases = {
      {"example.org##.ad", {"example.org", "##", ".ad"}, ""},
      {"##.ad", {"", "##", ".ad"}, ""},
      {" example.org #%#\t window.x = 1 \r\n", {" example.org ", "#%#", "window.x = 1"}, ""},
      {"example.org#@$?#.ad {x}", {"example.org", "#@$?#", ".ad {x}"}, ""},
      {"a##b#@#c", {"a", "##", "b#@#c"}, ""},
      {"example.org$@$script", {"example.org", "$@$", "script"}, ""},
      {"example.org##", {}, "Rule content is empty"},
      {"example.org##   ", {}, "Rule content is empty"},
      {"example.org##\x01\t", {}, "Rule content is empty"},
      {"a ##b", {}, "Not a cosmetic rule"},
      {"||example.org^$third-party", {}, "Not a cosmetic rule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // When the split raises, nothing is assigned and the fields stay empty, which is what the
    // error cases expect.
    TResultTextByMarker result;
    EXPECT_EQ(RaisedMessage([&] { result = SplitByMarker(c.text); }), c.error);
    EXPECT_EQ(result.Pattern, c.result.Pattern);
    EXPECT_EQ(result.Marker, c.result.Marker);
    EXPECT_EQ(result.Content, c.result.Content);
  }
}

TEST(CosmeticRulePatternTest, SplitsTheModifierList) {
  struct Case {
    std::string pattern;
    TCosmeticRulePatternSplit split;
  };
  // The brackets and the "$" are not part of the modifier text. Blanks before "[", between "[" and
  // "$", after "$" and after "]" are dropped, so a list followed by two spaces leaves an empty
  // domain text.
  const std::vector<Case> cases = {
      {"example.org", {"example.org", "", false}},
      {"", {"", "", false}},
      {"[$path=/page]example.org", {"example.org", "path=/page", true}},
      {" \t[ \t$ \tpath=/page] \texample.org", {"example.org", "path=/page", true}},
      {"[$path=/page]", {"", "path=/page", true}},
      {"[$path=/page]  ", {"", "path=/page", true}},
      // The list ends at the last "]" outside quotes.
      {"[$path=/a[1]]b.example", {"b.example", "path=/a[1]", true}},
      {"[$path='x]y']b.example", {"b.example", "path='x]y'", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const TCosmeticRulePatternSplit split = SplitCosmeticRulePattern(c.pattern);
    EXPECT_EQ(split.DomainsText, c.split.DomainsText);
    EXPECT_EQ(split.ModifiersText, c.split.ModifiersText);
    EXPECT_EQ(split.HasModifiers, c.split.HasModifiers);
  }
}

TEST(CosmeticRulePatternTest, ParsesModifierLists) {
  TCosmeticRuleModifiersCollection collection;
  // A value from an earlier use must not survive: the call resets the collection even when there
  // is nothing to parse and it returns false.
  collection.Path = "stale";
  EXPECT_FALSE(ParseCosmeticRuleModifiers("", collection));
  EXPECT_FALSE(collection.Path.has_value());

  ASSERT_TRUE(
      ParseCosmeticRuleModifiers("path=/a,domain=a.example|b.example,url=||x^", collection));
  EXPECT_EQ(collection.Path, "/a");
  EXPECT_EQ(collection.Domain, "a.example|b.example");
  EXPECT_EQ(collection.Url, "||x^");

  // A modifier without a value is present but empty, which differs from an absent one. Domain and
  // Url, set by the call before, have to be gone again.
  ASSERT_TRUE(ParseCosmeticRuleModifiers("path", collection));
  EXPECT_EQ(collection.Path, "");
  EXPECT_FALSE(collection.Domain.has_value());
  EXPECT_FALSE(collection.Url.has_value());
}

TEST(CosmeticRulePatternTest, ParsesPatterns) {
  using Strings = std::vector<std::string>;
  struct Case {
    std::string pattern;
    // No value means that the modifier was not written, an empty string that it was written
    // without a value, as in "[$path]".
    std::optional<std::string> path;
    std::optional<std::string> url;
    Strings permitted;
    Strings restricted;
  };
  // Names with "~" go to the restricted list without the "~", and "*" adds no domain to either
  // list. Domains are separated by "," in the pattern but by "|" inside $domain.
  // "[$path=/a,domain=a.example]" still splits at its comma, since no second "/" follows to make
  // the value a regular expression.
  const std::vector<Case> cases = {
      {"", std::nullopt, std::nullopt, {}, {}},
      {"*", std::nullopt, std::nullopt, {}, {}},
      {"example.org", std::nullopt, std::nullopt, {"example.org"}, {}},
      {"example.org,~sub.example.org",
       std::nullopt,
       std::nullopt,
       {"example.org"},
       {"sub.example.org"}},
      {"[$path=/page]example.org", "/page", std::nullopt, {"example.org"}, {}},
      {"[$path]", "", std::nullopt, {}, {}},
      {"[$domain=a.example|~b.example]", std::nullopt, std::nullopt, {"a.example"}, {"b.example"}},
      {"[$path=/a,domain=a.example]", "/a", std::nullopt, {"a.example"}, {}},
      {"[$domain=*]", std::nullopt, std::nullopt, {}, {}},
      {"[$url=||example.org^]", std::nullopt, "||example.org^", {}, {}},
      // A regular expression loses the escapes of "[", "]", "," and "\".
      {"[$path=/\\[a\\]\\,b\\\\/]", "/[a],b\\/", std::nullopt, {}, {}},
      {"[$url=/x\\,y/]", std::nullopt, "/x,y/", {}, {}},
      // A value between "/" is one regular expression, commas and all.
      {"[$path=/a,path=/b]", "/a,path=/b", std::nullopt, {}, {}},
      // Only a regular expression loses its escapes.
      {"[$path=\\[a]", "\\[a", std::nullopt, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const TResultRulePattern result = ParseCosmeticRulePattern(c.pattern);
    EXPECT_EQ(result.Path, c.path);
    EXPECT_EQ(result.Url, c.url);
    EXPECT_EQ(result.PermittedDomains, c.permitted);
    EXPECT_EQ(result.RestrictedDomains, c.restricted);
  }
}

TEST(CosmeticRulePatternTest, RejectsBadPatterns) {
  struct Case {
    std::string pattern;
    std::string error;
  };
  // Modifier names are case-sensitive. A missing value is reported before an unknown name:
  // "[$foo]" lacks a value, "[$foo=1]" is not supported. "[$path=page,path=/b]" is a duplicate
  // because "page" opens no regular expression, unlike "/a,path=/b" in the test above. The $url
  // conflict is reported in either order of the modifiers.
  const std::vector<Case> cases = {
      {"[path=/a]",
       "Missing '$' at the beginning of the AdGuard modifier list in pattern '[path=/a]'"},
      {"[", "Missing '$' at the beginning of the AdGuard modifier list in pattern '['"},
      {"[$path=/a", "Missing ']' at the end of the AdGuard modifier list in pattern '[$path=/a'"},
      {"[$]example.org", "Modifiers list cannot be be empty"},
      {"[$  ]", "Modifiers list cannot be be empty"},
      {"[$foo]", "'$foo' modifier should have a value"},
      {"[$domain]", "'$domain' modifier should have a value"},
      {"[$foo=1]", "'$foo' modifier is not supported"},
      {"[$Path=/a]", "'$Path' modifier is not supported"},
      {"[$path=page,path=/b]", "Duplicated modifier: 'path'"},
      {"[$domain=a.example,domain=b.example]", "Duplicated modifier: 'domain'"},
      {"[$path=/a,]", "Modifier name cannot be empty"},
      {"[$domain=a.example]b.example",
       "The $domain modifier is not allowed in a domain-specific rule"},
      {"[$url=x]example.org", "The $url modifier is not allowed in a domain-specific rule"},
      {"[$url=x,path=/a]", "'$url' modifier cannot be used with other modifiers"},
      {"[$domain=a.example,url=x]", "'$url' modifier cannot be used with other modifiers"},
      {"a.example,,b.example", "Empty value specified in the list"},
      {"[$domain=a.example|]", "Value list cannot end with a separator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // No expected error is empty, so a pattern that parses after all fails its case.
    EXPECT_EQ(RaisedMessage([&] { ParseCosmeticRulePattern(c.pattern); }), c.error);
  }
}

}  // namespace
}  // namespace veq
