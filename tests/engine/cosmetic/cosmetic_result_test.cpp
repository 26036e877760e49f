#include "engine/cosmetic/cosmetic_result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/cosmetic/cosmetic_rule.h"

namespace veq {
namespace {

ICosmeticRulePtr Rule(const std::string& text) {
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

  EXPECT_EQ(styles.GetGeneric(), (TCosmeticRuleList{generic, restrictedOnly, generic}));
  EXPECT_EQ(styles.GetSpecific(), TCosmeticRuleList{specific});
  EXPECT_EQ(styles.GetGenericExtCss(), TCosmeticRuleList{genericExt});
  EXPECT_EQ(styles.GetSpecificExtCss(), TCosmeticRuleList{specificExt});
  EXPECT_TRUE(result.GetCss().GetGeneric().empty());
}

TEST(CosmeticResultTest, ScriptsAndHtmlListGenericRulesFirst) {
  TCosmeticResult result;
  const ICosmeticRulePtr specificScript = Rule("example.org#%#window.x = 1;");
  const ICosmeticRulePtr genericScriptlet = Rule("#%#//scriptlet('log')");
  result.GetJs().Append(specificScript);
  result.GetJs().Append(genericScriptlet);
  result.GetJs().Append(genericScriptlet);
  const TCosmeticRuleList scripts{genericScriptlet, genericScriptlet, specificScript};
  EXPECT_EQ(result.GetJs().GetAllRules(), scripts);
  EXPECT_EQ(result.GetScriptRules(), scripts);
  EXPECT_EQ(result.GetJs().GetSpecific(), TCosmeticRuleList{specificScript});

  const ICosmeticRulePtr specificHtml = Rule("example.org$$div");
  const ICosmeticRulePtr genericHtml = Rule("~example.org$$span");
  result.GetHtml().Append(specificHtml);
  result.GetHtml().Append(genericHtml);
  EXPECT_EQ(result.GetHtml().GetAllRules(), (TCosmeticRuleList{genericHtml, specificHtml}));
  EXPECT_EQ(result.GetHtml().GetGeneric(), TCosmeticRuleList{genericHtml});
}

}  // namespace
}  // namespace veq
