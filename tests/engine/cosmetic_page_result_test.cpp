// A page's cosmetic result as the component asks for it (the page's network result first, then
// the cosmetic rules its options leave on), list by list, on a list that mixes generic rules,
// generic exceptions with and without domains, rules whose own domains leave pages out,
// $generichide, $elemhide and specific rules. The expected texts are what the engine gave before
// pages shared their generic part, so the sharing changes no rule and no order.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "rules/url/request.h"

namespace veq {
namespace {

// Expected texts name rules in the order of these lines. `#@#.promo` cancels `##.promo` on every
// page, so that rule is in no expected text, and `~c.example#@#.ad-box` cancels `##.ad-box` on
// every host but c.example, the one page that still lists it.
constexpr const char* kList =
    "##.banner\n"
    "##.ad-box\n"
    "##.promo\n"
    "#?#div:has(> .sponsored)\n"
    "~skip.example##.not-on-skip\n"
    "~skip.example#?#aside:has(> .ad)\n"
    "a.example##.specific-a\n"
    "a.example,b.example##.specific-ab\n"
    "b.*##.wild-b\n"
    "a.example#?#section:has(> .ad)\n"
    "a.example#@#.banner\n"
    "#@#.promo\n"
    "~c.example#@#.ad-box\n"
    "b.*#@#.not-on-skip\n"
    "#$#body { overflow: auto }\n"
    "a.example#$#.box { display: none }\n"
    "#%#//scriptlet('set-constant', 'x', '1')\n"
    "#%#//scriptlet('set-constant', 'z', '2')\n"
    "a.example#%#//scriptlet('abort-on-property-read', 'y')\n"
    "b.example#@%#//scriptlet('set-constant', 'x', '1')\n"
    "$$script[data-generic]\n"
    "a.example$$div[data-ad]\n"
    "@@||gh.example^$generichide\n"
    "@@||eh.example^$elemhide\n";

// Writes the name, a colon and the source text of each rule on one line. An empty list still gives
// its label, so a list that should be empty is compared like the others. Texts are looked up by
// list id and rule index; a rule without one shows as `?` and fails the comparison.
std::string Join(const IRuleStorage& storage, const char* name, const TCosmeticRuleView& rules) {
  std::string text = name;
  text += ":";
  for (const ICosmeticRulePtr& rule : rules) {
    text +=
        " " + storage.RetrieveRuleText(rule->GetFilterListId(), rule->GetRuleIndex()).value_or("?");
  }
  return text + "\n";
}

// The order of these calls is fixed, and the expected texts have to follow it line by line.
// Extended CSS lists are printed for element hiding alone; kList holds no CSS injection rule of
// that kind.
std::string Describe(const IRuleStorage& storage, const ICosmeticResult& result) {
  std::string text;
  const ICosmeticStylesResult& hiding = result.GetElementHiding();
  const ICosmeticStylesResult& css = result.GetCss();
  text += Join(storage, "hiding generic", hiding.GetGeneric());
  text += Join(storage, "hiding generic ext", hiding.GetGenericExtCss());
  text += Join(storage, "hiding specific", hiding.GetSpecific());
  text += Join(storage, "hiding specific ext", hiding.GetSpecificExtCss());
  text += Join(storage, "css generic", css.GetGeneric());
  text += Join(storage, "css specific", css.GetSpecific());
  text += Join(storage, "js generic", result.GetJs().GetGeneric());
  text += Join(storage, "js specific", result.GetJs().GetSpecific());
  text += Join(storage, "html generic", result.GetHtml().GetGeneric());
  text += Join(storage, "html specific", result.GetHtml().GetSpecific());
  return text;
}

// Comparing the whole text of a page at once catches a missing rule, an extra one, a wrong order
// and a rule put in the wrong list.
TEST(CosmeticPageResultTest, EveryPageGetsTheRulesItGotBeforeInTheSameOrder) {
  const IRuleStoragePtr storage = std::make_shared<TRuleStorage>(std::vector<IRuleListPtr>{
      std::make_shared<const TStringRuleList>(1, kList, false, false, false)});
  // One engine serves all the pages in turn, so anything one page changed in shared state would
  // show up as a wrong text for a later page.
  const IEnginePtr engine = CreateEngine(storage);
  const std::string noHidingSpecific =
      "hiding specific:\n"
      "hiding specific ext:\n";
  const std::string genericCss = "css generic: #$#body { overflow: auto }\n";
  // Both scriptlets, in list order. The b.example case does not use this piece: `b.example#@%#`
  // cancels the `x` scriptlet there, so that case spells out a line with `z` alone. b.test does
  // use it, as the exception names b.example and not `b.*`.
  const std::string genericJs =
      "js generic: #%#//scriptlet('set-constant', 'x', '1') "
      "#%#//scriptlet('set-constant', 'z', '2')\n";
  const std::string htmlGeneric = "html generic: $$script[data-generic]\n";
  // On a.example the exceptions cancel `.banner`, `.ad-box` and `.promo`, which leaves
  // `~skip.example##.not-on-skip` as the only plain generic rule. On b.example and b.test,
  // `b.*#@#.not-on-skip` cancels that one and `.banner` stays. The hosts with `$generichide` and
  // `$elemhide` expect empty hiding, CSS and HTML lists but keep the generic scriptlets; no
  // specific rule names either host, so their texts are equal.
  const struct {
    const char* url;
    std::string expected;
  } cases[] = {
      {"https://a.example/",
       "hiding generic: ~skip.example##.not-on-skip\n"
       "hiding generic ext: #?#div:has(> .sponsored) ~skip.example#?#aside:has(> .ad)\n"
       "hiding specific: a.example##.specific-a a.example,b.example##.specific-ab\n"
       "hiding specific ext: a.example#?#section:has(> .ad)\n" +
           genericCss + "css specific: a.example#$#.box { display: none }\n" + genericJs +
           "js specific: a.example#%#//scriptlet('abort-on-property-read', 'y')\n" + htmlGeneric +
           "html specific: a.example$$div[data-ad]\n"},
      {"https://sub.a.example/page",
       "hiding generic: ~skip.example##.not-on-skip\n"
       "hiding generic ext: #?#div:has(> .sponsored) ~skip.example#?#aside:has(> .ad)\n"
       "hiding specific: a.example##.specific-a a.example,b.example##.specific-ab\n"
       "hiding specific ext: a.example#?#section:has(> .ad)\n" +
           genericCss + "css specific: a.example#$#.box { display: none }\n" + genericJs +
           "js specific: a.example#%#//scriptlet('abort-on-property-read', 'y')\n" + htmlGeneric +
           "html specific: a.example$$div[data-ad]\n"},
      {"https://b.example/",
       "hiding generic: ##.banner\n"
       "hiding generic ext: #?#div:has(> .sponsored) ~skip.example#?#aside:has(> .ad)\n"
       "hiding specific: a.example,b.example##.specific-ab b.*##.wild-b\n"
       "hiding specific ext:\n" +
           genericCss + "css specific:\n" +
           "js generic: #%#//scriptlet('set-constant', 'z', '2')\n" + "js specific:\n" +
           htmlGeneric + "html specific:\n"},
      {"https://b.test/",
       "hiding generic: ##.banner\n"
       "hiding generic ext: #?#div:has(> .sponsored) ~skip.example#?#aside:has(> .ad)\n"
       "hiding specific: b.*##.wild-b\n"
       "hiding specific ext:\n" +
           genericCss + "css specific:\n" + genericJs + "js specific:\n" + htmlGeneric +
           "html specific:\n"},
      {"https://c.example/",
       "hiding generic: ##.banner ##.ad-box ~skip.example##.not-on-skip\n"
       "hiding generic ext: #?#div:has(> .sponsored) ~skip.example#?#aside:has(> .ad)\n" +
           noHidingSpecific + genericCss + "css specific:\n" + genericJs + "js specific:\n" +
           htmlGeneric + "html specific:\n"},
      {"https://skip.example/",
       "hiding generic: ##.banner\n"
       "hiding generic ext: #?#div:has(> .sponsored)\n" +
           noHidingSpecific + genericCss + "css specific:\n" + genericJs + "js specific:\n" +
           htmlGeneric + "html specific:\n"},
      {"https://other.example/",
       "hiding generic: ##.banner ~skip.example##.not-on-skip\n"
       "hiding generic ext: #?#div:has(> .sponsored) ~skip.example#?#aside:has(> .ad)\n" +
           noHidingSpecific + genericCss + "css specific:\n" + genericJs + "js specific:\n" +
           htmlGeneric + "html specific:\n"},
      {"https://gh.example/",
       "hiding generic:\n"
       "hiding generic ext:\n" +
           noHidingSpecific + "css generic:\ncss specific:\n" + genericJs + "js specific:\n" +
           "html generic:\nhtml specific:\n"},
      {"https://eh.example/",
       "hiding generic:\n"
       "hiding generic ext:\n" +
           noHidingSpecific + "css generic:\ncss specific:\n" + genericJs + "js specific:\n" +
           "html generic:\nhtml specific:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The match has to come first: it finds the `$generichide` and `$elemhide` exceptions, and its
    // cosmetic option tells the next call which lists to leave out.
    const IMatchingResultPtr match =
        engine->MatchRequest({c.url, "", TRequestType::Document, nullptr, THTTPMethod::GET, ""});
    const TRequest page(c.url, TURLUtils::GetHost(c.url), TRequestType::Document, "",
                        THTTPMethod::UNDEFINED);
    // Twice: the second page result must not have been changed by the first.
    for (int round = 0; round < 2; ++round) {
      const ICosmeticResultPtr result = engine->GetCosmeticResult(page, match->GetCosmeticOption());
      EXPECT_EQ(Describe(*storage, *result), c.expected);
    }
  }
}

// One page and the single Join line expected for it, label and line end included. Both pointers
// refer to string literals, so the struct owns nothing.
struct TPageHiding {
  const char* url;
  const char* expected;
};

// The generic or the specific element hiding each page gets.
template <std::size_t N>
void ExpectHiding(const IEngine& engine, const IRuleStorage& storage, const TPageHiding (&cases)[N],
                  bool specific) {
  for (const TPageHiding& c : cases) {
    SCOPED_TRACE(c.url);
    const TRequest page(c.url, TURLUtils::GetHost(c.url), TRequestType::Document, "",
                        THTTPMethod::UNDEFINED);
    // No network match precedes this call. The lists of the tests that use this helper hold
    // cosmetic rules alone, so there is no exception that could switch an option off.
    const ICosmeticResultPtr result = engine.GetCosmeticResult(page, kAllCosmeticOptions);
    const auto& hiding = result->GetElementHiding();
    // The label has to agree with the chosen list: a case written with `hiding generic` and run
    // with `specific` set fails even if both lists are empty.
    EXPECT_EQ(specific ? Join(storage, "hiding specific", hiding.GetSpecific())
                       : Join(storage, "hiding generic", hiding.GetGeneric()),
              c.expected);
  }
}

// Rules with only excluded domains count as generic. An exclusion covers the host and its
// subdomains, at label borders: skip.example loses r1, while noskip.example keeps it. The
// exception `a.test#@#.r4` works the same way, so x.a.test loses r4 and xa.test keeps it. r5 also
// needs the path /p.
TEST(CosmeticPageResultTest, RulesThatOnlyLeaveHostsOutMatchEveryOtherHost) {
  // Lists of plain restricted domains, one with an exception by content for a host and its
  // subdomains, one with a modifier.
  const IRuleStoragePtr storage = std::make_shared<TRuleStorage>(std::vector<IRuleListPtr>{
      std::make_shared<const TStringRuleList>(1,
                                              "~skip.example,~other.test##.r1\n"
                                              "~sub.skip.example##.r2\n"
                                              "~example##.r3\n"
                                              "~b.test,~sub.skip.example##.r4\n"
                                              "a.test#@#.r4\n"
                                              "[$path=/p]~other.test##.r5\n",
                                              false, false, false)});
  const IEnginePtr engine = CreateEngine(storage);
  // x.sub.skip.example/p keeps r5 alone: r1 excludes it through skip.example, r2 and r4 through
  // sub.skip.example, and r3 through example. sub.skip.example is asked for with the path /, so it
  // loses r5 as well and expects an empty list.
  const TPageHiding cases[] = {
      {"https://skip.example/",
       "hiding generic: ~sub.skip.example##.r2 "
       "~b.test,~sub.skip.example##.r4\n"},
      {"https://sub.skip.example/", "hiding generic:\n"},
      {"https://x.sub.skip.example/p", "hiding generic: [$path=/p]~other.test##.r5\n"},
      {"https://noskip.example/",
       "hiding generic: ~skip.example,~other.test##.r1 "
       "~sub.skip.example##.r2 ~b.test,~sub.skip.example##.r4\n"},
      {"https://a.other.test/p",
       "hiding generic: ~sub.skip.example##.r2 ~example##.r3 "
       "~b.test,~sub.skip.example##.r4\n"},
      {"https://x.a.test/",
       "hiding generic: ~skip.example,~other.test##.r1 "
       "~sub.skip.example##.r2 ~example##.r3\n"},
      {"https://xa.test/",
       "hiding generic: ~skip.example,~other.test##.r1 "
       "~sub.skip.example##.r2 ~example##.r3 ~b.test,~sub.skip.example##.r4\n"},
      {"https://a.test/p",
       "hiding generic: ~skip.example,~other.test##.r1 "
       "~sub.skip.example##.r2 ~example##.r3 [$path=/p]~other.test##.r5\n"},
  };
  ExpectHiding(*engine, *storage, cases, false);
}

TEST(CosmeticPageResultTest, WildcardDomainRulesMatchTheirHostsOnly) {
  const IRuleStoragePtr storage = std::make_shared<TRuleStorage>(
      std::vector<IRuleListPtr>{std::make_shared<const TStringRuleList>(1,
                                                                        "shop.*##.w1\n"
                                                                        "plain.test,shop.*##.w2\n"
                                                                        "[$path=/p]shop.*##.w3\n"
                                                                        "shop.*,~a.shop.*##.w4\n",
                                                                        false, false, false)});
  const IEnginePtr engine = CreateEngine(storage);
  const TPageHiding cases[] = {
      {"https://shop.example/",
       "hiding specific: shop.*##.w1 plain.test,shop.*##.w2 "
       "shop.*,~a.shop.*##.w4\n"},
      {"https://www.shop.co.uk/p",
       "hiding specific: shop.*##.w1 plain.test,shop.*##.w2 "
       "[$path=/p]shop.*##.w3 shop.*,~a.shop.*##.w4\n"},
      {"https://a.shop.test/", "hiding specific: shop.*##.w1 plain.test,shop.*##.w2\n"},
      {"https://myshop.example/p", "hiding specific:\n"},
      {"https://x.plain.test/p", "hiding specific: plain.test,shop.*##.w2\n"},
  };
  // True picks the specific list: a wildcard domain still binds a rule to certain hosts, so it is
  // not reported among the generic ones.
  ExpectHiding(*engine, *storage, cases, true);
}

}  // namespace
}  // namespace veq
