/*
 * Builds a cosmetic engine from rule text held in memory, matches a page request against it and
 * compares the texts of the rules that come back. Build hands out the storage together with the
 * engine, because a matched rule is turned back into text through its list id and index.
 * MatchTexts runs the whole path and AllTexts flattens the grouped result in a fixed order, so an
 * expected list checks both which rules apply and where they stand. The later tests look at the
 * separate groups, at the untrusted flags and at the rule count.
 */
#include "engine/cosmetic_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace veq {
namespace {

using Texts = std::vector<std::string>;

// Options are bits, so a case can ask for one group or join several with |. They are not
// independent for HTML rules: kHtml alone returns just the specific ones, and the generic ones
// need kGeneric beside it. kJs returns generic and specific scripts by itself.
constexpr TCosmeticOptions kGeneric = CosmeticOptionBit(TCosmeticOption::coGenericCss);
constexpr TCosmeticOptions kSpecific = CosmeticOptionBit(TCosmeticOption::coSpecificCss);
constexpr TCosmeticOptions kJs = CosmeticOptionBit(TCosmeticOption::coJs);
constexpr TCosmeticOptions kHtml = CosmeticOptionBit(TCosmeticOption::coHtml);

// Members are destroyed in reverse order, so the engine is released before this hold on the
// storage.
struct TBuilt {
  IRuleStoragePtr Storage;
  ICosmeticEnginePtr Engine;
};

// The text becomes one list with id 1. The untrusted argument sets the last two flags of the list
// together, so no test here covers one of them without the other.
TBuilt Build(const std::string& text, bool untrusted = false) {
  IRuleStoragePtr storage = std::make_shared<TRuleStorage>(std::vector<IRuleListPtr>{
      std::make_shared<const TStringRuleList>(1, text, false, untrusted, untrusted)});
  // This has to come before the return statement, which moves the storage pointer out and leaves
  // the local one null.
  ICosmeticEnginePtr engine = BuildCosmeticEngine(storage);
  return {std::move(storage), std::move(engine)};
}

// Rules read from a list keep no text; the storage gives it back.
Texts TextsOf(const IRuleStorage& storage, const TCosmeticRuleView& rules) {
  Texts texts;
  for (const ICosmeticRulePtr& rule : rules) {
    // A rule whose text cannot be found shows up as "?" in the comparison, so the case fails with
    // a readable difference instead of reading an empty optional.
    texts.push_back(
        storage.RetrieveRuleText(rule->GetFilterListId(), rule->GetRuleIndex()).value_or("?"));
  }
  return texts;
}

// Every rule of the result: element hiding, CSS, scripts, HTML; generic before specific.
Texts AllTexts(const IRuleStorage& storage, const ICosmeticResult& result) {
  Texts texts;
  // Appends to the shared list, so the order of the calls below is the order that every expected
  // list has to follow.
  const auto add = [&](const TCosmeticRuleView& rules) {
    const Texts more = TextsOf(storage, rules);
    texts.insert(texts.end(), more.begin(), more.end());
  };
  // Pointers are used because an initializer list cannot hold references. Both style groups go
  // through the same four steps, so all element hiding, specific rules included, comes before the
  // first CSS rule.
  for (const ICosmeticStylesResult* styles : {&result.GetElementHiding(), &result.GetCss()}) {
    add(styles->GetGeneric());
    add(styles->GetGenericExtCss());
    add(styles->GetSpecific());
    add(styles->GetSpecificExtCss());
  }
  add(result.GetJs().GetAllRules());
  add(result.GetHtml().GetAllRules());
  return texts;
}

// The request is a plain GET for a document with no source URL, so cases differ only in rules,
// page address and options.
Texts MatchTexts(const TBuilt& built, const std::string& url, TCosmeticOptions options) {
  const TRequest request(url, "", TRequestType::Document, "", THTTPMethod::GET);
  // The result returned by Match is a temporary that lives until the end of this statement. That
  // is long enough, since AllTexts returns copied strings and no reference into the result.
  return AllTexts(*built.Storage, *built.Engine->Match(request, options));
}

// A rule is specific when its domain list permits some domain, and generic when it has no list,
// only negated entries, or just *. The options then choose between the two: ~a.example##.ad comes
// back on b.example under kGeneric but not under kSpecific. A permitted domain covers its
// sub-domains, not its siblings.
TEST(CosmeticEngineTest, EdgeCases) {
  struct Case {
    const char* name;
    // One rule per line. The whole list is loaded before any match, so an exception works the same
    // above or below the rule it cancels.
    std::string rules;
    std::string url;
    // Cases that expect nothing often ask for all options: an empty result then shows that the
    // rule does not apply, not that its group was left out of the request.
    TCosmeticOptions options;
    Texts expected;
  };
  // Two calls share a name and differ in arguments, and the third has another name. This tells the
  // three widths of exception apart: an empty scriptlet() cancels all three, the name set-constant
  // cancels two, and the full call with 'a', 'b' cancels one. Quote style plays no part in the
  // comparison.
  const std::string scriptlets =
      "#%#//scriptlet('set-constant', 'a', 'b')\n"
      "#%#//scriptlet('set-constant', 'c', 'd')\n"
      "#%#//scriptlet('abort-on-property-read', 'x')\n";
  const std::vector<Case> cases = {
      {"generic rule with generic CSS",
       "##.banner\n",
       "https://a.example/",
       kGeneric,
       {"##.banner"}},
      {"generic rule, specific CSS only", "##.banner\n", "https://a.example/", kSpecific, {}},
      {"specific rule on its host",
       "sub.a.example##.ad\n",
       "https://sub.a.example/",
       kSpecific,
       {"sub.a.example##.ad"}},
      {"specific rule on a sibling host",
       "sub.a.example##.ad\n",
       "https://other.a.example/",
       kSpecific,
       {}},
      {"only negated domains: generic",
       "~a.example##.ad\n",
       "https://b.example/",
       kGeneric,
       {"~a.example##.ad"}},
      {"only negated domains, on that domain",
       "~a.example##.ad\n",
       "https://a.example/",
       kAllCosmeticOptions,
       {}},
      {"only negated domains, specific CSS only",
       "~a.example##.ad\n",
       "https://b.example/",
       kSpecific,
       {}},
      {"wildcard entry on the other domain",
       "a.example,b.*##.ad\n",
       "https://www.b.org/",
       kSpecific,
       {"a.example,b.*##.ad"}},
      {"wildcard entry on the plain domain",
       "a.example,b.*##.ad\n",
       "https://a.example/",
       kSpecific,
       {"a.example,b.*##.ad"}},
      {"a wildcard not at the end is refused",
       "a.example,*.b##.ad\n",
       "https://a.example/",
       kAllCosmeticOptions,
       {}},
      // Malformed lists yield no rule, on every host they name.
      {"an empty entry is refused",
       "a.example,,b.example##.ad\n",
       "https://b.example/",
       kAllCosmeticOptions,
       {}},
      {"a list ending with its separator is refused",
       "a.example,##.ad\n",
       "https://a.example/",
       kAllCosmeticOptions,
       {}},
      {"a doubled negation is refused",
       "b.example,~~a.example##.ad\n",
       "https://b.example/",
       kAllCosmeticOptions,
       {}},
      {"a negation of nothing is refused",
       "b.example,~##.ad\n",
       "https://b.example/",
       kAllCosmeticOptions,
       {}},
      {"a negated entry beside a permitted one",
       "~www.b.example,b.example##.ad\n",
       "https://b.example/",
       kSpecific,
       {"~www.b.example,b.example##.ad"}},
      {"a negated entry beside a permitted one, on the negated host",
       "~www.b.example,b.example##.ad\n",
       "https://www.b.example/",
       kAllCosmeticOptions,
       {}},
      {"a blank in the list",
       "a.example, b.example##.ad\n",
       "https://b.example/",
       kSpecific,
       {"a.example, b.example##.ad"}},
      {"a domain list of * alone is generic",
       "*##.ad\n",
       "https://a.example/",
       kGeneric,
       {"*##.ad"}},
      {"generic exception",
       "##.banner\n#@#.banner\n",
       "https://a.example/",
       kAllCosmeticOptions,
       {}},
      {"specific exception on its domain",
       "##.banner\na.example#@#.banner\n",
       "https://www.a.example/",
       kAllCosmeticOptions,
       {}},
      {"specific exception elsewhere",
       "##.banner\na.example#@#.banner\n",
       "https://b.example/",
       kAllCosmeticOptions,
       {"##.banner"}},
      {"exception of every scriptlet",
       scriptlets + "#@%#//scriptlet()\n",
       "https://a.example/",
       kJs,
       {}},
      {"exception of one scriptlet name",
       scriptlets + "#@%#//scriptlet('set-constant')\n",
       "https://a.example/",
       kJs,
       {"#%#//scriptlet('abort-on-property-read', 'x')"}},
      {"exception of one call, written with double quotes",
       scriptlets + "#@%#//scriptlet(\"set-constant\", \"a\", \"b\")\n",
       "https://a.example/",
       kJs,
       {"#%#//scriptlet('set-constant', 'c', 'd')",
        "#%#//scriptlet('abort-on-property-read', 'x')"}},
      {"options 0",
       "##.a\na.example##.b\n#%#window.x=1;\na.example$$script[data-ad]\n",
       "https://a.example/",
       0,
       {}},
      {"options 8: only specific HTML",
       "$$script[data-x]\na.example$$script[data-ad]\n##.a\n",
       "https://a.example/",
       kHtml,
       {"a.example$$script[data-ad]"}},
      {"options 8 and generic CSS: all HTML",
       "$$script[data-x]\na.example$$script[data-ad]\n",
       "https://a.example/",
       kHtml | kGeneric,
       {"$$script[data-x]", "a.example$$script[data-ad]"}},
      {"options 4: generic and specific scripts",
       "#%#window.x=1;\na.example#%#window.y=2;\n##.a\n",
       "https://a.example/",
       kJs,
       {"#%#window.x=1;", "a.example#%#window.y=2;"}},
      // Faults mended: each listed domain of a modifier block, case of domains.
      {"modifier block, first domain",
       "[$domain=a.example|b.example]##.ad\n",
       "https://a.example/",
       kSpecific,
       {"[$domain=a.example|b.example]##.ad"}},
      {"modifier block, second domain",
       "[$domain=a.example|b.example]##.ad\n",
       "https://sub.b.example/",
       kSpecific,
       {"[$domain=a.example|b.example]##.ad"}},
      {"modifier block, another domain",
       "[$domain=a.example|b.example]##.ad\n",
       "https://c.example/",
       kAllCosmeticOptions,
       {}},
      {"modifier block with a path",
       "[$path=/page,domain=b.example]##.ad\n",
       "https://b.example/page",
       kSpecific,
       {"[$path=/page,domain=b.example]##.ad"}},
      {"modifier block, domains after it",
       "[$path=/page]a.example,b.example##.ad\n",
       "https://b.example/page",
       kSpecific,
       {"[$path=/page]a.example,b.example##.ad"}},
      {"modifier block of * alone",
       "[$domain=*]##.ad\n",
       "https://a.example/",
       kGeneric,
       {"[$domain=*]##.ad"}},
      {"upper-case rule domain",
       "Sub.A.Example##.ad\n",
       "https://sub.a.example/",
       kSpecific,
       {"Sub.A.Example##.ad"}},
      {"upper-case page host",
       "sub.a.example##.ad\n",
       "https://SUB.A.EXAMPLE/",
       kSpecific,
       {"sub.a.example##.ad"}},
      {"two entries under one domain come once",
       "a.example,www.a.example##.ad\n",
       "https://www.a.example/",
       kSpecific,
       {"a.example,www.a.example##.ad"}},
      // A generic exception with restricted domains does not apply on them.
      {"restricted generic scriptlet exception, on its domain",
       "#%#//scriptlet('set-constant', 'a', 'b')\n~a.example#@%#//scriptlet('set-constant')\n",
       "https://a.example/",
       kJs,
       {"#%#//scriptlet('set-constant', 'a', 'b')"}},
      {"restricted generic scriptlet exception, elsewhere",
       "#%#//scriptlet('set-constant', 'a', 'b')\n~a.example#@%#//scriptlet('set-constant')\n",
       "https://b.example/",
       kJs,
       {}},
      {"restricted generic hiding exception, on its domain",
       "##.banner\n~a.example#@#.banner\n",
       "https://a.example/",
       kGeneric,
       {"##.banner"}},
      // A CSS-injection exception cancels the same rule written differently.
      {"CSS exception with other spacing",
       "#$#.ad{display:none}\n#@$#.ad   {  display:none  }\n",
       "https://a.example/",
       kAllCosmeticOptions,
       {}},
      {"CSS exception of another declaration",
       "#$#.ad{display:none}\n#@$#.ad{color:red}\n",
       "https://a.example/",
       kAllCosmeticOptions,
       {"#$#.ad{display:none}"}},
      // An exception counts wherever it stands in the list.
      {"generic exception before its rule",
       "#@#.banner\n##.banner\n",
       "https://a.example/",
       kAllCosmeticOptions,
       {}},
      {"specific exception before its rule, on its domain",
       "a.example#@#.banner\n##.banner\n",
       "https://www.a.example/",
       kAllCosmeticOptions,
       {}},
      {"specific exception before its rule, elsewhere",
       "a.example#@#.banner\n##.banner\n",
       "https://b.example/",
       kAllCosmeticOptions,
       {"##.banner"}},
      {"CSS exception before its rule",
       "#@$#.ad   {  display:none  }\n#$#.ad{display:none}\n",
       "https://a.example/",
       kAllCosmeticOptions,
       {}},
      {"scriptlet exception before its rule",
       "#@%#//scriptlet('set-constant')\n#%#//scriptlet('set-constant', 'a', 'b')\n",
       "https://a.example/",
       kJs,
       {}},
      {"rules under one domain come in the order of the list",
       "a.example##.two\nb.example##.one\nsub.a.example,a.example##.three\na.example##.four\n",
       "https://sub.a.example/",
       kSpecific,
       {"a.example##.two", "sub.a.example,a.example##.three", "a.example##.four"}},
      // A generic rule with modifiers still matches the page.
      {"generic rule with a path, on the path",
       "[$path=/page]##.ad\n",
       "https://a.example/page",
       kGeneric,
       {"[$path=/page]##.ad"}},
      {"generic rule whose path holds \"domain=\"",
       "[$path=/domain=x]##.ad\n",
       "https://a.example/domain=x",
       kGeneric,
       {"[$path=/domain=x]##.ad"}},
      {"generic rule with a path, elsewhere",
       "[$path=/page]##.ad\n",
       "https://a.example/other",
       kAllCosmeticOptions,
       {}},
  };
  // Modifier blocks are checked against the page as well as its host. [$path=/page]##.ad is
  // generic, yet it is returned on /page and not on /other. In [$path=/domain=x] the words
  // "domain=" belong to the path, so they must not turn the rule into a specific one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new storage and engine, so no exception can leak into the next one. The
    // built pair is a temporary, kept alive until the comparison is done.
    EXPECT_EQ(MatchTexts(Build(c.rules), c.url, c.options), c.expected);
  }
}

// Pages arrive under their hosts' ASCII form; rules written in Unicode apply to them, and the
// storage gives back the text as written.
TEST(CosmeticEngineTest, DomainsWrittenInUnicodeMatchTheirAsciiForm) {
  // The expected texts keep the Unicode spelling and the case of the rule, although the page
  // address holds only the ASCII form. Converting domains for the lookup must not alter what the
  // storage returns.
  struct Case {
    const char* name;
    const char* rules;
    const char* url;
    Texts expected;
  };
  // The Punycode form of bücher is xn--bcher-kva, and the host buecher is a different name that
  // must not match. The upper-case rule needs Ü lowered as well, which folding only A to Z would
  // miss. The conversion has to work with a .* ending, inside a $domain modifier and for
  // exceptions, where a miss would leave ##.ad active on the page.
  const Case cases[] = {
      {"element hiding",
       "bücher.example##.ad\n",
       "https://xn--bcher-kva.example/",
       {"bücher.example##.ad"}},
      {"element hiding, a sub-domain",
       "bücher.example##.ad\n",
       "https://www.xn--bcher-kva.example/",
       {"bücher.example##.ad"}},
      {"element hiding, upper case",
       "BÜCHER.example##.ad\n",
       "https://xn--bcher-kva.example/",
       {"BÜCHER.example##.ad"}},
      {"element hiding, any top-level domain",
       "bücher.*##.ad\n",
       "https://xn--bcher-kva.de/",
       {"bücher.*##.ad"}},
      {"element hiding, elsewhere", "bücher.example##.ad\n", "https://buecher.example/", {}},
      {"CSS",
       "bücher.example#$#.ad { color: red; }\n",
       "https://xn--bcher-kva.example/",
       {"bücher.example#$#.ad { color: red; }"}},
      {"$domain modifier",
       "[$domain=bücher.example]##.ad\n",
       "https://xn--bcher-kva.example/",
       {"[$domain=bücher.example]##.ad"}},
      {"exception", "##.ad\nbücher.example#@#.ad\n", "https://xn--bcher-kva.example/", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All options are on because the table mixes hiding rules, CSS rules and an exception.
    EXPECT_EQ(MatchTexts(Build(c.rules), c.url, kAllCosmeticOptions), c.expected);
  }
}

TEST(CosmeticEngineTest, ResultGroupsTheRulesOfAPage) {
  // The list holds a generic and a specific rule for nearly every group, plus two exceptions bound
  // to a.example: one removes ##.gone there, the other removes the set-constant scriptlet by name.
  // The b.example rule must stay out of the first result.
  const TBuilt built = Build(
      "##.generic\n"
      "a.example##.specific\n"
      "#?#div:has(> .ad)\n"
      "a.example#?#div:contains(Sponsored)\n"
      "##.gone\n"
      "a.example#@#.gone\n"
      "#$#body { overflow: auto }\n"
      "a.example#$#.box { display: none }\n"
      "a.example#$?#.x:has(.y) { display: none }\n"
      "#%#window.generic = 1;\n"
      "a.example#%#window.specific = 1;\n"
      "a.example#%#//scriptlet('abort-on-property-read', 'ads')\n"
      "a.example#%#//scriptlet('set-constant', 'blocked', 'false')\n"
      "a.example#@%#//scriptlet('set-constant')\n"
      "$$script[data-generic]\n"
      "a.example$$div[data-ad]\n"
      "b.example##.other\n");
  // The host is a sub-domain of a.example, so each specific rule and each exception has to reach
  // it through its parent domain.
  const TRequest request("https://www.a.example/page", "", TRequestType::Document, "",
                         THTTPMethod::GET);
  const ICosmeticResultPtr result = built.Engine->Match(request, kAllCosmeticOptions);
  const IRuleStorage& storage = *built.Storage;

  // Rules marked #?# are kept apart from plain selectors, in the ExtCss groups. The generic list
  // has one entry and not two, because the exception took .gone out.
  const ICosmeticStylesResult& hiding = result->GetElementHiding();
  EXPECT_EQ(TextsOf(storage, hiding.GetGeneric()), Texts{"##.generic"});
  EXPECT_EQ(TextsOf(storage, hiding.GetSpecific()), Texts{"a.example##.specific"});
  EXPECT_EQ(TextsOf(storage, hiding.GetGenericExtCss()), Texts{"#?#div:has(> .ad)"});
  EXPECT_EQ(TextsOf(storage, hiding.GetSpecificExtCss()),
            Texts{"a.example#?#div:contains(Sponsored)"});

  const ICosmeticStylesResult& css = result->GetCss();
  EXPECT_EQ(TextsOf(storage, css.GetGeneric()), Texts{"#$#body { overflow: auto }"});
  EXPECT_EQ(TextsOf(storage, css.GetSpecific()), Texts{"a.example#$#.box { display: none }"});
  // The list has no generic #$?# rule, and the generic #$# rule must not slip into this group.
  EXPECT_TRUE(css.GetGenericExtCss().empty());
  EXPECT_EQ(TextsOf(storage, css.GetSpecificExtCss()),
            Texts{"a.example#$?#.x:has(.y) { display: none }"});

  EXPECT_EQ(TextsOf(storage, result->GetJs().GetGeneric()), Texts{"#%#window.generic = 1;"});
  // Inline scripts and scriptlets share one group, in list order. The extra parentheses are needed
  // because the macro would otherwise split its arguments at the comma between the braces.
  EXPECT_EQ(TextsOf(storage, result->GetJs().GetSpecific()),
            (Texts{"a.example#%#window.specific = 1;",
                   "a.example#%#//scriptlet('abort-on-property-read', 'ads')"}));
  // Generic scripts come first, then specific ones, again without the cancelled scriptlet.
  EXPECT_EQ(TextsOf(storage, result->GetScriptRules()),
            (Texts{"#%#window.generic = 1;", "a.example#%#window.specific = 1;",
                   "a.example#%#//scriptlet('abort-on-property-read', 'ads')"}));

  EXPECT_EQ(TextsOf(storage, result->GetHtml().GetGeneric()), Texts{"$$script[data-generic]"});
  EXPECT_EQ(TextsOf(storage, result->GetHtml().GetSpecific()), Texts{"a.example$$div[data-ad]"});

  // The same rules on another page: only the generic ones and that page's own.
  const TRequest other("https://b.example/", "", TRequestType::Document, "", THTTPMethod::GET);
  // Here ##.gone is back, since its exception names a.example only. The expected order follows
  // AllTexts: generic hiding, generic ExtCss, specific hiding, then CSS, scripts and HTML.
  EXPECT_EQ(
      AllTexts(storage, *built.Engine->Match(other, kAllCosmeticOptions)),
      (Texts{"##.generic", "##.gone", "#?#div:has(> .ad)", "b.example##.other",
             "#$#body { overflow: auto }", "#%#window.generic = 1;", "$$script[data-generic]"}));
}

// The same text is built twice. The first build, with the flags off, shows that all six rules
// apply to this page, so whatever is absent from the second result was dropped because of the
// flags.
TEST(CosmeticEngineTest, UntrustedListGivesNoScriptsOrScriptlets) {
  const std::string text =
      "##.ad\n"
      "a.example##.specific\n"
      "#%#window.x = 1;\n"
      "a.example#%#window.y = 2;\n"
      "a.example#%#//scriptlet('abort-on-property-read', 'ads')\n"
      "a.example##//scriptlet('set-constant', 'a', 'b')\n";
  const std::string url = "https://a.example/";
  // The scriptlet written with ## comes before the generic script, so it is returned among the
  // style rules and not in the script group.
  EXPECT_EQ(
      MatchTexts(Build(text), url, kAllCosmeticOptions),
      (Texts{"##.ad", "a.example##.specific", "a.example##//scriptlet('set-constant', 'a', 'b')",
             "#%#window.x = 1;", "a.example#%#window.y = 2;",
             "a.example#%#//scriptlet('abort-on-property-read', 'ads')"}));
  // Only the two plain hiding rules remain. The ## scriptlet goes as well, so leaving out the
  // script group alone would not be enough to meet this check.
  EXPECT_EQ(MatchTexts(Build(text, true), url, kAllCosmeticOptions),
            (Texts{"##.ad", "a.example##.specific"}));
}

// Cancelling is a matter for Match and does not lower the count: ##.a and the exception against it
// are both counted.
TEST(CosmeticEngineTest, RulesCountCountsEveryCosmeticLine) {
  const TBuilt built = Build(
      "##.a\n"
      "#@#.a\n"
      "a.example#$#.b { color: red }\n"
      "#%#//scriptlet('log')\n"
      "#@%#//scriptlet()\n"
      "$$div\n"
      "||ads.example^\n"
      "! comment\n");
  // Eight lines give six: three rules with a plain marker, two exceptions and one HTML rule. The
  // network rule and the comment line are not cosmetic, so they add nothing.
  EXPECT_EQ(built.Engine->RulesCount(), 6);
  // An empty list still has to build a working engine.
  EXPECT_EQ(Build("").Engine->RulesCount(), 0);
}

}  // namespace
}  // namespace veq
