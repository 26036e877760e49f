/*
 * Checks that a "/expression/replacement/flags" value is parsed into a function that rewrites a
 * body, and that malformed values are refused with a precise message. The rewriting cases go
 * through the constructor and GetApplyFunction, while the empty value is tested on
 * ParseReplaceOption directly.
 */
#include "rules/modifiers/replace_modifier.h"

#include <gtest/gtest.h>

#include "tests/rules/rules_error.h"

namespace veq {
namespace {

TEST(ReplaceModifierTest, RewritesBodies) {
  const struct {
    // A slash escaped with a backslash belongs to its piece and does not end it: the rule text
    // /a\/b/c/ has the expression a/b, so "a/b ab" becomes "c ab". All matches are replaced even
    // without the "g" flag, unless "y" limits them.
    const char* value;
    const char* body;
    const char* expected;
  } cases[] = {
      {"/ads/x/", "ads and ADS and ads", "x and ADS and x"},
      {"/ads/x/gi", "ads and ADS", "x and x"},
      {"/ads/x", "ads", "x"},  // no flag piece at all
      {"/a\\/b/c/", "a/b ab", "c ab"},
      {"/x/a\\/b/", "x", "a/b"},
      {"/(\\d+)/[$1]/", "x12y", "x[12]y"},
      {"/(?<n>\\d)/<${n}>/", "a1", "a<1>"},
      {"/b/[$&]/", "abc", "a[b]c"},
      {"/(\\d)/[$2]/", "a1b", "a[]b"},  // a group the expression lacks inserts nothing
      {"/(x)/<\\$1>/", "x", "<x>"},     // "$" escaped as the rule syntax writes it
      {"/x/a\\nb\\t/", "x", "a\nb\t"},
      {"/^b/-/m", "a\nb", "a\n-"},
      {"/^b/-/", "a\nb", "a\nb"},
      {"/a.b/-/s", "a\nb", "-"},
      {"/a.b/-/", "a\nb", "a\nb"},
      {"/z/-/", "no match", "no match"},
      {"//-/", "ab", "-a-b-"},  // an empty expression matches everywhere
      // Sticky: only the run of matches that starts the text.
      {"/a/-/y", "aab", "--b"},
      {"/a/-/y", "baa", "baa"},
      {"/a/-/gy", "aaba", "--ba"},
      {"/^a/-/y", "aab", "--b"},  // each match is searched in the rest
      {"/x*/-/y", "ab", "-a-b-"},
      {"/x*/-/y", "é", "-é-"},  // a character is never split
      {"/(a)(b)?/[$1$2]/y", "aab", "[a][ab]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const TReplaceModifier modifier(c.value);
    EXPECT_EQ(modifier.GetValue(), c.value);
    EXPECT_EQ(modifier.GetApplyFunction()(c.body), c.expected);
  }
}

TEST(ReplaceModifierTest, AnEmptyValueIsTheIdentity) {
  const TApplyRule rule = TReplaceModifier::ParseReplaceOption("");
  // Text holds the value as written, next to the function built from it.
  EXPECT_EQ(rule.Text, "");
  EXPECT_EQ(rule.Apply("ads"), "ads");
  EXPECT_EQ(TReplaceModifier::ParseReplaceOption("/a/b/").Text, "/a/b/");
}

TEST(ReplaceModifierTest, RefusesInvalidValues) {
  const struct {
    const char* value;
    // Each message quotes the part at fault: the whole value when the second slash is missing,
    // just the flags when one is unknown or repeated, and just the expression when it does not
    // compile, so "/(/x/" reports "(".
    const char* message;
  } cases[] = {
      {"/ads", "Invalid regexp substitution value: \"/ads\""},
      {"/", "Invalid regexp substitution value: \"/\""},
      {"/a\\/b", "Invalid regexp substitution value: \"/a\\/b\""},
      {"/ads/x/q", "Invalid regular expression flags: \"q\""},
      {"/ads/x/ii", "Invalid regular expression flags: \"ii\""},
      {"/ads/x/gu", "Invalid regular expression flags: \"gu\""},
      {"/(/x/", "Invalid regular expression: \"(\""},
      {"/a[/x/g", "Invalid regular expression: \"a[\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(test::RulesErrorOf([&] { TReplaceModifier modifier(c.value); }), c.message);
  }
}

}  // namespace
}  // namespace veq
