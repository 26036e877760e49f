/*
 * Checks how a cosmetic result sorts appended rules into lists and in which order it hands them
 * back. Styles fall into four lists, by generic or specific scope and by plain or extended CSS,
 * while scripts and HTML rules come back as one list, generic rules first. A generic list can also
 * be shared in, less some positions, and then stands before the appended rules. The lists are
 * compared by rule pointer, so the very objects that went in must come out.
 */
#include "engine/cosmetic/cosmetic_result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/cosmetic/cosmetic_rule.h"

namespace veq {
namespace {

ICosmeticRulePtr Rule(const std::string& text) {
  // With -1 for both list and index, the rule belongs to no filter list.
  return std::make_shared<const TCosmeticRule>(text, -1, -1);
}

TEST(CosmeticResultTest, StartsEmpty) {
  const TCosmeticResult result;
  for (const ICosmeticStylesResult* styles : {&result.GetElementHiding(), &result.GetCss()}) {
    EXPECT_TRUE(styles->GetGeneric().empty());
    EXPECT_TRUE(styles->GetSpecific().empty());
    EXPECT_TRUE(styles->GetGenericExtCss().empty());
    EXPECT_TRUE(styles->GetSpecificExtCss().empty());
  }
  EXPECT_TRUE(result.GetJs().GetAllRules().empty());
  EXPECT_TRUE(result.GetHtml().GetAllRules().empty());
  EXPECT_TRUE(result.GetScriptRules().empty());
}

TEST(CosmeticResultTest, SharedGenericRulesLessLeftOutPositionsComeBeforeAppendedOnes) {
  const ICosmeticRulePtr a = Rule("##.a");
  const ICosmeticRulePtr b = Rule("##.b");
  const ICosmeticRulePtr c = Rule("##.c");
  const ICosmeticRulePtr d = Rule("##.d");
  const ICosmeticRulePtr ext = Rule("#?#.e:has(.x)");
  const ICosmeticRulePtr appended = Rule("##.own");
  auto shared = std::make_shared<TSharedGenericRules>();
  shared->Generic = {a, b, c, d};
  shared->GenericExtCss = {ext};
  const struct {
    const char* name;
    // Zero-based positions in the shared Generic list: {1, 2} drops b and c and keeps a and d.
    TRulePositions leftOut;
    TCosmeticRuleList expected;
  } cases[] = {
      {"none left out", {}, {a, b, c, d, appended}},
      {"first", {0}, {b, c, d, appended}},
      {"last", {3}, {a, b, c, appended}},
      {"neighbours", {1, 2}, {a, d, appended}},
      {"all", {0, 1, 2, 3}, {appended}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lists only grow, so each case needs a new result. The shared lists are reused, so a left-out
    // position must not change them for the next case.
    TCosmeticResult result;
    ICosmeticStylesResult& styles = result.GetElementHiding();
    // The second set of positions applies to GenericExtCss. Its {0} drops the only rule there,
    // which is why that list reads as empty below.
    styles.ShareGeneric(shared, {c.leftOut, {0}});
    styles.Append(appended);
    EXPECT_EQ(styles.GetGeneric().ToList(), c.expected);
    // The size has to allow for dropped positions: for {1, 2} it is 4 - 2 + 1 = 3.
    EXPECT_EQ(styles.GetGeneric().size(), c.expected.size());
    EXPECT_TRUE(styles.GetGenericExtCss().empty());
    // Scripts and HTML rules keep no extended CSS apart: only the Generic list is shared.
    result.GetJs().ShareGeneric(shared, {c.leftOut, {}});
    result.GetJs().Append(appended);
    EXPECT_EQ(result.GetJs().GetAllRules(), c.expected);
  }
}

TEST(CosmeticResultTest, StylesSortByScopeAndExtendedCss) {
  TCosmeticResult result;
  ICosmeticStylesResult& styles = result.GetElementHiding();
  const ICosmeticRulePtr generic = Rule("##.ad");
  const ICosmeticRulePtr specific = Rule("example.org##.ad");
  const ICosmeticRulePtr genericExt = Rule("#?#.ad:has(.x)");
  const ICosmeticRulePtr specificExt = Rule("example.org#?#.ad:has(.x)");
  const ICosmeticRulePtr restrictedOnly = Rule("~example.org##.ad");
  for (const ICosmeticRulePtr& rule :
       {generic, specific, genericExt, specificExt, restrictedOnly}) {
    styles.Append(rule);
  }
  styles.Append(generic);  // a second time

  // A rule with nothing but restricted domains counts as generic, and a rule appended twice is
  // listed twice, in append order.
  EXPECT_EQ(styles.GetGeneric().ToList(), (TCosmeticRuleList{generic, restrictedOnly, generic}));
  EXPECT_EQ(styles.GetSpecific().ToList(), TCosmeticRuleList{specific});
  EXPECT_EQ(styles.GetGenericExtCss().ToList(), TCosmeticRuleList{genericExt});
  EXPECT_EQ(styles.GetSpecificExtCss().ToList(), TCosmeticRuleList{specificExt});
  EXPECT_TRUE(result.GetCss().GetGeneric().empty());
}

TEST(CosmeticResultTest, ScriptsAndHtmlListGenericRulesFirst) {
  TCosmeticResult result;
  const ICosmeticRulePtr specificScript = Rule("example.org#%#window.x = 1;");
  const ICosmeticRulePtr genericScriptlet = Rule("#%#//scriptlet('log')");
  // The specific rule goes in first, so the expected order can come from the scope alone and not
  // from the order of the calls.
  result.GetJs().Append(specificScript);
  result.GetJs().Append(genericScriptlet);
  result.GetJs().Append(genericScriptlet);
  const TCosmeticRuleList scripts{genericScriptlet, genericScriptlet, specificScript};
  EXPECT_EQ(result.GetJs().GetAllRules(), scripts);
  EXPECT_EQ(result.GetScriptRules(), scripts);
  EXPECT_EQ(result.GetJs().GetSpecific().ToList(), TCosmeticRuleList{specificScript});

  const ICosmeticRulePtr specificHtml = Rule("example.org$$div");
  const ICosmeticRulePtr genericHtml = Rule("~example.org$$span");
  result.GetHtml().Append(specificHtml);
  result.GetHtml().Append(genericHtml);
  EXPECT_EQ(result.GetHtml().GetAllRules(), (TCosmeticRuleList{genericHtml, specificHtml}));
  EXPECT_EQ(result.GetHtml().GetGeneric().ToList(), TCosmeticRuleList{genericHtml});
}

}  // namespace
}  // namespace veq
