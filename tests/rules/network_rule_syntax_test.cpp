/*
 * Checks how the text of a network rule is cut into an exception flag, a pattern and a list of
 * modifiers. ParseNetworkRuleSyntax is given the whole rule, ParseModifierList just the
 * comma-separated part that follows the "$", and ParseModifier a single item. Describe flattens a
 * modifier list into one string, so a table row can hold its expected result as a literal. Refused
 * input has to throw VeqRulesException with exactly the listed message, so rewording a message
 * breaks these tables.
 */
#include "rules/network_rule_syntax.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/exceptions.h"
#include "rules/modifier_syntax.h"

namespace veq {
namespace {

// "~name=value" items joined by " ; ".
std::string Describe(const std::vector<TSyntaxParsedModifier>& items) {
  std::string out;
  for (const TSyntaxParsedModifier& m : items) {
    if (!out.empty()) out += " ; ";
    out += (m.Exception ? "~" : "") + m.Name;
    // HasValue decides, not an empty Value, so a modifier parsed with an empty value would print
    // as "name=" and differ from a bare "name".
    if (m.HasValue) out += "=" + m.Value;
  }
  return out;
}

// A parse that returns normally is reported by ADD_FAILURE, so a missing throw cannot pass
// unnoticed. Exceptions of other types are not caught here and fail the test through gtest.
template <typename Parse>
void ExpectRulesError(Parse&& parse, const char* message) {
  try {
    parse();
    ADD_FAILURE() << "no exception";
  } catch (const VeqRulesException& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

TEST(NetworkRuleSyntaxTest, SplitsExceptionPatternAndModifiers) {
  // The last "$" that can separate starts the modifiers: "a$b$c" gives the pattern "a$b" and the
  // modifier "c". An escaped "\$" does not separate, nor does the "$" that ends a regular
  // expression, so "/ads$/$script" is cut at its second "$". An empty pattern is accepted in
  // "@@$script" because a modifier follows.
  const struct {
    const char* text;
    bool exception;
    const char* pattern;
    bool hasModifiers;
    const char* modifiers;
  } cases[] = {
      {"||ads.example^", false, "||ads.example^", false, ""},
      {"  @@||ads.example^$script, ~third-party ", true, "||ads.example^", true,
       "script ; ~third-party"},
      {"@@$script", true, "", true, "script"},
      {"/banner\\.gif$/", false, "/banner\\.gif$/", false, ""},
      {"/ads$/$script", false, "/ads$/", true, "script"},
      {"ads\\$x", false, "ads\\$x", false, ""},
      {"a$b$c", false, "a$b", true, "c"},
      {"ads  $script", false, "ads", true, "script"},
      {"ads$domain=a.example|b.example,redirect=noopjs", false, "ads", true,
       "domain=a.example|b.example ; redirect=noopjs"},
  };
  for (const auto& c : cases) {
    // Adds the rule text to a failure message, which would otherwise not say which row failed.
    SCOPED_TRACE(c.text);
    const TSyntaxParsedNetworkRule rule = ParseNetworkRuleSyntax(c.text);
    EXPECT_EQ(rule.Exception, c.exception);
    EXPECT_EQ(rule.Pattern, c.pattern);
    EXPECT_EQ(rule.HasModifiers, c.hasModifiers);
    EXPECT_EQ(Describe(rule.Modifiers.Children), c.modifiers);
  }
}

TEST(NetworkRuleSyntaxTest, Errors) {
  // A "$" with nothing but blanks behind it is refused, although a rule with no "$" is fine. "@@"
  // counts as empty, since nothing is left once the exception mark is taken off.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"ads$", "Empty modifiers are not allowed"},
      {"ads$   ", "Empty modifiers are not allowed"},
      {"", "Network rule must have a pattern or modifiers"},
      {"@@", "Network rule must have a pattern or modifiers"},
      {"ads$script,", "Modifier name cannot be empty"},
      {"ads$domain=", "Modifier value cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectRulesError([&] { ParseNetworkRuleSyntax(c.text); }, c.message);
  }
}

TEST(ModifierSyntaxTest, ParsesLists) {
  // Empty or blank text gives an empty list here, so the refusal of "ads$" above belongs to the
  // parse of the whole rule and not to the list.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"script", "script"},
      {" script , third-party ", "script ; third-party"},
      {"~script,~ image", "~script ; ~image"},
      {"domain = a.example", "domain=a.example"},
      {"script,script", "script ; script"},  // duplicates kept
      // escapes stay in the value
      {R"(replace=/a\,b/c/,script)", R"(replace=/a\,b/c/ ; script)"},
      {R"(a\=b=c)", R"(a\=b=c)"},  // "\=" separates nothing
      // a regular-expression value keeps its ","
      {"removeparam=/a,b/", "removeparam=/a,b/"},
      {"script,removeparam=/^(a|b),c$/", "script ; removeparam=/^(a|b),c$/"},
      {"removeparam=/a,b/i", "removeparam=/a,b/i"},
      {"replace=/a/b/,script", "replace=/a/b/ ; script"},
      // each "=" decides anew for the items up to it
      {"replace=/a/b/,removeparam=/a,b/", "replace=/a/b/ ; removeparam=/a,b/"},
      {"removeparam=/a,b/,script,csp=a'b,image", "removeparam=/a,b/ ; script ; csp=a'b ; image"},
      // an item without "=" is split as the first "=" after it says
      {R"(a"b,c",x=y)", R"(a"b ; c" ; x=y)"},
      {R"(a"b,c")", R"(a"b,c")"},
      {"csp=script-src 'self', 'x',image", "csp=script-src 'self' ; 'x' ; image"},
      {"", ""},
      {"  ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Describe(ParseModifierList(c.text)), c.expected);
  }
}

TEST(ModifierSyntaxTest, Errors) {
  // Names and values are judged after trimming: the blank item in "script, ,image" has an empty
  // name, and "domain =  " has an empty value.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"script,", "Modifier name cannot be empty"},
      {"script, ,image", "Modifier name cannot be empty"},
      {"~", "Modifier name cannot be empty"},
      {"domain=", "Modifier value cannot be empty"},
      {"domain =  ", "Modifier value cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ExpectRulesError([&] { ParseModifierList(c.text); }, c.message);
  }
}

TEST(ModifierSyntaxTest, ParseModifier) {
  // Blanks go from around "~", the name and the value, while the one inside "some value" stays.
  const TSyntaxParsedModifier m = ParseModifier(" ~ name = some value ");
  EXPECT_TRUE(m.Exception);
  EXPECT_EQ(m.Name, "name");
  EXPECT_EQ(m.Value, "some value");
  EXPECT_TRUE(m.HasValue);
  const TSyntaxParsedModifier bare = ParseModifier("important");
  EXPECT_FALSE(bare.Exception);
  EXPECT_FALSE(bare.HasValue);
  EXPECT_EQ(bare.Name, "important");
}

}  // namespace
}  // namespace veq
