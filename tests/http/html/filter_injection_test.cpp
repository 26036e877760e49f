// The content script of a page: which rules reach which placeholder, how they are batched and
// escaped, the extended-CSS count and the appended block of JavaScript rules and scriptlets.

#include "http/html/filter_injection.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/filtering/fixed_match.h"

namespace veq {
namespace {

// A template that shows each value where it lands.
constexpr std::string_view kTemplate =
    "G=\"%GLOBALCSS%\";D=\"%DOMAINRULES%\";A=\"%ABPRULES%\";J=\"%JSRULES%\";"
    "S=\"%SCRIPTLETRULE%\";U=\"%USERSCRIPTS%\";N=\"%NONCE%\";";
// Follows each batch of hiding selectors in the expected values. Generic CSS injections keep their
// own braces and never get it.
constexpr std::string_view kHide = " { display: none !important; }";

// Takes the text after the first `start` up to the next `end`. A missing `start` gives
// "<missing>", so an absent placeholder can't pass for an empty one. With `end` missing the length
// is larger than what is left, and substr cuts it at the end of the text.
std::string Between(const std::string& text, std::string_view start, std::string_view end) {
  const std::size_t from = text.find(start);
  if (from == std::string::npos) return "<missing>";
  const std::size_t to = text.find(end, from + start.size());
  return text.substr(from + start.size(), to - from - start.size());
}

class FilterInjectionTest : public ::testing::Test {
 protected:
  // Makes a new core for each call, so rules and counts of an earlier Build don't add to this one.
  // The template and the rules must be in place before Script() runs.
  std::string Build(const std::string& rules, std::string_view domain = "example.org",
                    std::string_view url = "https://example.org/page") {
    core_ = std::make_unique<test::FakeCoreServices>();
    core_->scriptTemplate = kTemplate;
    core_->LoadRules(rules);
    return TFilterInjection(*core_, domain, url, "browser", "").Script();
  }
  // The block opens with a line break and "(function(){", which kTemplate doesn't contain. A
  // script without a block comes back whole, because substr takes npos as "to the end".
  std::string Template(const std::string& script) {
    const std::size_t block = script.find("\r\n(function(){");
    return script.substr(0, block);
  }
  // The block after the template.
  std::string Block(const std::string& script) {
    const std::size_t block = script.find("\r\n(function(){");
    return block == std::string::npos ? "<missing>" : script.substr(block);
  }

  // Outlives Build so that a test can read Counted() afterwards. It is null before the first
  // Build, and the next one replaces it, so counts must be read in between.
  std::unique_ptr<test::FakeCoreServices> core_;
};

// 120 selectors make three lines: .a0 to .a49, .a50 to .a99 and the remaining .a100 to .a119.
TEST_F(FilterInjectionTest, GenericHidingGoesInBatchesOfFifty) {
  std::string rules;
  std::vector<std::string> batches(3);
  for (int i = 0; i < 120; ++i) {
    rules += "##.a" + std::to_string(i) + "\n";
    // Integer division picks the batch: 49 gives 0, 50 gives 1 and 119 gives 2.
    std::string& batch = batches[i / 50];
    batch += (batch.empty() ? ".a" : ", .a") + std::to_string(i);
  }
  const std::string script = Build(rules);
  // The expected separator is a backslash and an "n", not a line break, since the value stands
  // inside a JavaScript string literal where a raw line break would be a syntax error.
  EXPECT_EQ(Between(script, "G=\"", "\";D="), batches[0] + std::string(kHide) + "\\n" + batches[1] +
                                                  std::string(kHide) + "\\n" + batches[2] +
                                                  std::string(kHide));
  EXPECT_EQ(Between(script, "D=\"", "\";A="), "");
}

TEST_F(FilterInjectionTest, PlaceholdersTakeTheirRules) {
  struct Case {
    const char* name;
    std::string rules;
    std::string domain;
    std::string global;
    std::string site;
    std::string extended;
    std::vector<std::pair<std::int32_t, std::int32_t>> counted;
    std::string userScripts = "false";
  };
  // A std::string, because a string_view can't be joined to the literals below with "+".
  const std::string hide(kHide);
  // The output order is fixed by kind, not by the list: generic .c0 precedes .c1 although it is
  // listed later, and it lands in D with the site's rules, not in G. Escaping doubles each
  // backslash, so two in a rule become four, and turns "/" into "\/", which keeps "</script" from
  // appearing in the value.
  const std::vector<Case> cases = {
      {"site hiding, then generic and site CSS injections",
       "example.org##.s1\nexample.org##.s2\n##.g\nexample.org#$#.c1 { color: red; }\n"
       "#$#.c0 { color: blue; }\n",
       "example.org",
       ".g" + hide,
       ".s1, .s2" + hide + "\\n.c0 { color: blue; }\\n.c1 { color: red; }",
       "[]",
       {}},
      {"quotes, slashes and backslashes escaped",
       "example.org##a[href=\"/x\"]\n##a[title='a\\\\b']\n",
       "example.org",
       "a[title='a\\\\\\\\b']" + hide,
       "a[href=\\\"\\/x\\\"]" + hide,
       "[]",
       {}},
      {"one extended rule counted once for list 0",
       "example.org#?#div:has(> a[href=\"/\"])\n",
       "example.org",
       "",
       "",
       "[\"div:has(> a[href=\\\"\\/\\\"])" + hide + "\"]",
       {{0, 1}}},
      {"extended hiding before extended CSS injection",
       "#$?#div:has(> .x) { color: red; }\n#?#div:has(> .y)\n",
       "example.org",
       "",
       "",
       "[\"div:has(> .y)" + hide + "\", \"div:has(> .x) { color: red; }\"]",
       {{0, 1}}},
      {"exceptions left out",
       "##.g\n##.h\nexample.org#@#.h\n",
       "example.org",
       ".g" + hide,
       "",
       "[]",
       {}},
      {"user-scripts domain", "##.g\n", "www.twitch.tv", ".g" + hide, "", "[]", {}, "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = Build(c.rules, c.domain, "https://" + c.domain + "/page");
    EXPECT_EQ(Between(script, "G=\"", "\";D="), c.global);
    EXPECT_EQ(Between(script, "D=\"", "\";A="), c.site);
    // Read without quotes, unlike its neighbours: the template's quotes around %ABPRULES% are
    // replaced together with the name, which leaves an array literal such as [] in their place.
    EXPECT_EQ(Between(script, "A=", ";J="), c.extended);
    // One check for three placeholders. With J and S empty the text from J's opening quote to N is
    // ";S="";U="false, so a rule that strayed into J or S would show here.
    EXPECT_EQ(Between(script, "J=\"", "\";N="), "\";S=\"\";U=\"" + c.userScripts);
    EXPECT_EQ(Between(script, "N=\"", "\";"), "");
    // Read from the core of this case's Build. The expected pair is {0, 1} in both extended cases,
    // even where A holds two entries.
    EXPECT_EQ(core_->Counted(), c.counted);
  }
}

TEST_F(FilterInjectionTest, ScriptsGoInTheAppendedBlock) {
  // The line break before "}" matters: a rule ending in a // comment would otherwise swallow the
  // brace and break the whole block.
  const std::string js = "try{window.a=1\r\n}catch(e){console.error(\"VEQ js rule error:\",e)}";
  struct Case {
    const char* name;
    std::string rules;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"a JavaScript rule", "example.org#%#window.a=1\n", {js}, {}},
      {"an excepted JavaScript rule",
       "example.org#%#window.a=1\nexample.org#@%#window.a=1\n",
       {},
       {"window.a"}},
      {"a scriptlet",
       "example.org#%#//scriptlet('set-constant', 'page.flag', 'true')\n",
       {"try{(function setConstant(", "\r\n}catch(e){console.error(\"VEQ scriptlet error:\",e)}"},
       {"VEQ js rule error"}},
      {"a scriptlet in the hiding group, never CSS",
       "example.org##//scriptlet('set-constant', 'page.flag', 'true')\n",
       {"try{(function setConstant("},
       {"display: none"}},
      {"a scriptlet without data for the page",
       "example.org#%#//scriptlet()\n##.g\n",
       {},
       {"try{"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = Build(c.rules);
    const std::string block = Block(script);
    // Holds for the cases that leave no script to run as well: the wrapper is still closed. A
    // missing block fails here too, since "<missing>" lacks this ending.
    ASSERT_TRUE(block.ends_with("\r\n})();")) << block;
    // Wanted text must be in the appended block, while unwanted text is looked for in the whole
    // script. That is how a scriptlet written as a hiding rule is shown not to reach G or D as
    // CSS.
    for (const std::string& text : c.present)
      EXPECT_NE(block.find(text), std::string::npos) << text;
    for (const std::string& text : c.absent)
      EXPECT_EQ(script.find(text), std::string::npos) << text;
  }
}

TEST_F(FilterInjectionTest, HidingAloneAppendsTheEmptyWrapper) {
  const std::string script = Build("##.g\n");
  EXPECT_EQ(Block(script), "\r\n(function(){\r\n\r\n\r\n})();");
  // kTemplate's own last characters, so nothing is written between the filled template and the
  // block.
  EXPECT_TRUE(Template(script).ends_with("N=\"\";"));
}

TEST_F(FilterInjectionTest, WithoutUrlThePageIsTheDomainOverHttp) {
  // The scriptlet is given the address the page was matched with.
  const std::string rules = "example.org#%#//scriptlet('log', 'x')\n";
  EXPECT_NE(Build(rules, "example.org", "").find("http://example.org"), std::string::npos);
  EXPECT_EQ(Build(rules, "example.org", "").find("https://example.org/page"), std::string::npos);
  EXPECT_NE(
      Build(rules, "example.org", "https://example.org/page").find("https://example.org/page"),
      std::string::npos);
}

TEST_F(FilterInjectionTest, PlaceholderNamesInRulesStayData) {
  // Filling the placeholders one after another over the same text would replace the name inside G
  // with D's empty value and leave title="" in the selector.
  const std::string script = Build("##.x[title=\"%DOMAINRULES%\"]\n");
  EXPECT_EQ(Between(script, "G=\"", "\";D="),
            ".x[title=\\\"%DOMAINRULES%\\\"]" + std::string(kHide));
  EXPECT_EQ(Between(script, "D=\"", "\";A="), "");
}

TEST_F(FilterInjectionTest, NoCosmeticResultGivesAnEmptyScript) {
  // Uses the fake's own template, which is not empty, so the empty result means that the template
  // itself is left out, not just the rules. A page with a single hiding rule does get template and
  // wrapper.
  test::FakeCoreServices core;
  EXPECT_EQ(TFilterInjection(core, std::make_shared<test::FixedMatch>(nullptr), "example.org",
                             "https://example.org/")
                .Script(),
            "");
}

}  // namespace
}  // namespace veq
