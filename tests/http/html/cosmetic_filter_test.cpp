/*
 * Checks which elements of a page the HTML filtering rules remove. Rule lines become a filter, a
 * test parser puts the page's elements to it as they start and end, and the answers are turned
 * back into the page's own bytes for comparison. Removal and start-tag cases run twice over one
 * filter, once with each element reported and once with just those the filter asks for, and both
 * runs must agree. Other tests cover rules skipped for bad numbers and the rule grammar by itself.
 */
#include "http/html/cosmetic_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/cosmetic/cosmetic_rule.h"
#include "http/html/html_parser.h"
#include "http/messages/message_log.h"
#include "tests/support/recording_log.h"

namespace veq {
namespace {

TCosmeticRuleList CosmeticRules(const std::vector<std::string>& lines) {
  TCosmeticRuleList rules;
  for (const std::string& line : lines) {
    rules.push_back(std::make_shared<const TCosmeticRule>(line, -1, -1));
  }
  return rules;
}

// Parses a page and asks the filter about every element, or (narrowed) only about the elements
// of the names and tags it says it reads, as the page editor does: what FindMatch removes when an
// element ends and which elements MayMatch holds when they start.
class TFilteringParser : public THtmlParser {
 public:
  // Keeps a reference, so the filter has to outlive the parser.
  explicit TFilteringParser(const TCosmeticFilter& filter, bool narrowed = false)
      : filter_(filter), narrowed_(narrowed) {
    if (!narrowed) return;
    // The names have to be registered before Parse runs: the filter adds those its rules read, and
    // ReportOnly limits the parser to them.
    THtmlNameSet names;
    filter.AddNames(names);
    ReportOnly(std::move(names));
  }

  // Holds what FindMatch returned, in the order in which elements ended. With parent-elements that
  // is an ancestor whose end has not been reached yet, so its end position is not to be used until
  // Parse returns.
  std::vector<IHtmlElementPtr> Removed;
  std::vector<std::string> Held;

 protected:
  // At the start the content is still unknown, so the question is whether a rule could match once
  // it is there.
  void DoElementStart(const IHtmlElementPtr& element, TParsingContext&) override {
    if (filter_.MayMatch(*element)) Held.push_back(element->GetName());
  }
  void DoElementEnd(const IHtmlElementPtr& element, TParsingContext&) override {
    if (IHtmlElementPtr removed = filter_.FindMatch(element)) Removed.push_back(removed);
  }
  // Without narrowing each tag is reported. With it the filter decides from the scanned tag, and a
  // wrong no would lose a removal, which comparing the two runs brings out.
  bool ReportsTag(const TTagScan& scan) override { return !narrowed_ || filter_.MayMatchTag(scan); }

 private:
  const TCosmeticFilter& filter_;
  bool narrowed_;
};

std::vector<std::string> RemovedBy(const TCosmeticFilter& filter, const std::string& page,
                                   bool narrowed) {
  TFilteringParser parser(filter, narrowed);
  const IParsingContextPtr context = parser.Parse(page, TEncoding::Utf8());
  // The page's bytes of each answer, read once the parse has closed what was still open.
  std::vector<std::string> removed;
  for (const IHtmlElementPtr& element : parser.Removed) {
    const auto from = static_cast<std::size_t>(element->GetStartTagStartIdx());
    const auto to = static_cast<std::size_t>(element->GetEndIdx());
    // The end index is that of the last character, hence the added one: <p>b</p> at the start of a
    // page has 0 and 7, giving 8 bytes.
    removed.emplace_back(context->GetContent().substr(from, to - from + 1));
  }
  return removed;
}

// What the rules remove, the same whether every element is made or only those the filter reads.
std::vector<std::string> RemovedBy(const std::vector<std::string>& rules, const std::string& page) {
  const TCosmeticFilter filter(CosmeticRules(rules));
  std::vector<std::string> removed = RemovedBy(filter, page, false);
  EXPECT_EQ(RemovedBy(filter, page, true), removed) << "narrowed";
  return removed;
}

class CosmeticFilterTest : public testing::Test {
 protected:
  void SetUp() override { THttpMessageLog::Set(log_); }
  void TearDown() override { THttpMessageLog::Set(nullptr); }

  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();
};

// Parent levels count upwards from the direct parent. For a td in a tr in a table, the tr is level
// 1 and the table level 2, and the nearer tr is taken. With a tbody in between the table is level
// 3, so a limit of 2 removes nothing.
TEST_F(CosmeticFilterTest, RemovesTheElementsTheRulesDescribe) {
  // The content is 5 + 8200 = 8205 characters, over the default bound of 8192 and under the
  // explicit 9000, so one page tells the two apart.
  const std::string longTracker = "<script>track" + std::string(8200, 'x') + "</script>";
  const struct {
    const char* name;
    // Tried in order. A rule that finds no named ancestor does not count as a match: in the case
    // with two td rules the page has no table, so the second rule removes the td.
    std::vector<std::string> rules;
    std::string page;
    // An attribute condition left unclosed is dropped and the rule still applies, which makes it
    // wider: $$div[hidden removes a div without that attribute. A :contains expression that does
    // not close or compile matches nothing instead.
    std::vector<std::string> removed;
  } cases[] = {
      {"a valued condition tests containment",
       {"$$div[id=\"ad\"]"},
       "<div id=\"header-ad\">a</div><div id=\"x\">b</div>",
       {"<div id=\"header-ad\">a</div>"}},
      {"an id piece tests equality",
       {"$$div#ad"},
       "<div id=\"header-ad\">a</div><div id=\"ad\">b</div>",
       {"<div id=\"ad\">b</div>"}},
      {"a class piece tests whole tokens",
       {"$$.banner"},
       "<p class=\"top banner\twide\">a</p><p class=\"banners\">b</p>",
       {"<p class=\"top banner\twide\">a</p>"}},
      {"an attribute condition without value tests presence",
       {"$$p[hidden]"},
       "<p hidden>a</p><p>b</p>",
       {"<p hidden>a</p>"}},
      {"tag-content ignores content above 8192 characters by default",
       {"$$script[tag-content=\"track\"]"},
       "<script>track()</script>" + longTracker,
       {"<script>track()</script>"}},
      {"an explicit max-length replaces the default",
       {"$$script[tag-content=\"track\"][max-length=\"9000\"]"},
       longTracker,
       {longTracker}},
      {"a wildcard ignores content above 8192 characters by default",
       {"$$script[wildcard=\"track*\"]"},
       longTracker,
       {}},
      {"the same wildcard with room for the content",
       {"$$script[wildcard=\"track*\"][max-length=\"9000\"]"},
       longTracker,
       {longTracker}},
      {":contains has no length bound", {"$$script:contains(track)"}, longTracker, {longTracker}},
      {":contains with quotes",
       {"$$p:contains(say \"hi\")"},
       "<p>say \"hi\"</p>",
       {"<p>say \"hi\"</p>"}},
      {"a :contains expression with flags",
       {"$$script:contains(/ads?\\d+/i)"},
       "<script>var a = \"ADS42\";</script><script>ad</script>",
       {"<script>var a = \"ADS42\";</script>"}},
      {"tag-content is case-sensitive",
       {"$$p[tag-content=\"Ad\"]"},
       "<p>ad</p><p>Ad</p>",
       {"<p>Ad</p>"}},
      {"a wildcard spans line breaks and must fit the whole content",
       {"$$div[wildcard=\"*ad*\"]"},
       "<div>one\nad\nthree</div><div>x</div><div>AD</div>",
       {"<div>one\nad\nthree</div>"}},
      {"a wildcard ? is one character and regex characters are literal",
       {"$$p[wildcard=\"a?c(1).*\"]"},
       "<p>abc(1).x</p><p>abc11x</p>",
       {"<p>abc(1).x</p>"}},
      {"parent-elements removes the nearest named ancestor within the level",
       {"$$td[tag-content=\"promo\"][parent-elements=\"tr,table\"][parent-search-level=\"2\"]"},
       "<table><tr><td>promo</td></tr></table>",
       {"<tr><td>promo</td></tr>"}},
      {"parent-elements beyond the level removes nothing",
       {"$$td[tag-content=\"promo\"][parent-elements=\"table\"][parent-search-level=\"2\"]"},
       "<table><tbody><tr><td>promo</td></tr></tbody></table>",
       {}},
      {"parent-elements ignore case",
       {"$$td[parent-elements=\"TABLE\"]"},
       "<table><tr><td>x</td></tr></table>",
       {"<table><tr><td>x</td></tr></table>"}},
      {"a parent part requires the direct parent",
       {"$$ul > li[tag-content=\"promo\"]"},
       "<ul><li>promo</li></ul><ol><li>promo</li></ol><ul><p><li>promo</li></p></ul>",
       {"<li>promo</li>"}},
      {"parent conditions",
       {"$$div[class=\"box\"] > p"},
       "<div class=\"big box\"><p>a</p></div><div><p>b</p></div>",
       {"<p>a</p>"}},
      {"a void element has no content for min-length",
       {"$$img[min-length=\"1\"]"},
       "<img src=\"a\">",
       {}},
      {"a void element matches without content tests",
       {"$$img[src*=\"ads\"]"},
       "<img src=\"/ads/1.gif\"><img src=\"/x.gif\">",
       {"<img src=\"/ads/1.gif\">"}},
      {"min-length and max-length bound the content",
       {"$$p[min-length=\"2\"][max-length=\"3\"]"},
       "<p>a</p><p>ab</p><p>abcd</p>",
       {"<p>ab</p>"}},
      {"lengths count UTF-16 units",
       {"$$p[max-length=\"2\"]"},
       "<p>\xF0\x9F\x98\x80</p><p>a\xF0\x9F\x98\x80</p>",
       {"<p>\xF0\x9F\x98\x80</p>"}},
      {"an empty content never matches a content test", {"$$p:contains(/.*/)"}, "<p></p>", {}},
      {"exception rules are skipped",
       {"$@$div[id=\"ad\"]", "$$p"},
       "<div id=\"ad\">a</div><p>b</p>",
       {"<p>b</p>"}},
      {"the first matching rule decides",
       {"$$td[parent-elements=\"table\"]", "$$td"},
       "<tr><td>x</td></tr>",
       {"<td>x</td>"}},
      {"a regular expression that does not compile matches nothing",
       {"$$div:contains(/(/)"},
       "<div>(</div>",
       {}},
      {"an unclosed expression matches nothing, other rules apply",
       {"$$div:contains(/abc)", "$$p"},
       "<div>/abc</div><p>x</p>",
       {"<p>x</p>"}},
      {"a condition without its closing quote ends the conditions",
       {"$$div[title=\"x]"},
       "<div>a</div>",
       {"<div>a</div>"}},
      {"a condition without its closing bracket ends the conditions",
       {"$$div[hidden"},
       "<div>a</div>",
       {"<div>a</div>"}},
      {"a > inside quotes or brackets does not split",
       {"$$p[title=\"a>b\"]"},
       "<p title=\"a>b\">x</p>",
       {"<p title=\"a>b\">x</p>"}},
      {"a doubled quote inside a value stands for one",
       {"$$p[title=\"say \"\"hi\"\"\"]"},
       "<p title='say \"hi\"'>x</p>",
       {"<p title='say \"hi\"'>x</p>"}},
  };
  // For the UTF-16 case, the emoji is four bytes of UTF-8 but two units, so it fits a max-length
  // of 2; with a letter before it the content is 3 units and stays.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RemovedBy(c.rules, c.page), c.removed);
  }
}

// A yes is no promise of removal: the script is held although its content y does not meet the test
// for x. A no has to be final, as for the li under ol, since it can keep the element from being
// looked at again.
TEST_F(CosmeticFilterTest, MayMatchTestsNameAttributesAndParentOnly) {
  const struct {
    const char* name;
    std::vector<std::string> rules;
    std::string page;
    // Names in the order the elements start. With parent-elements even p and b are held, though
    // the rule names td and table, so narrowing must not leave elements out for such a rule.
    std::vector<std::string> held;
  } cases[] = {
      {"name and class", {"$$div.ad"}, "<div class=\"ad\"><span></span></div><div>", {"div"}},
      {"content tests wait for the content",
       {"$$script[tag-content=\"x\"]"},
       "<script>y</script><p>",
       {"script"}},
      {"a parent part", {"$$ul > li"}, "<ul><li></li></ul><ol><li>", {"li"}},
      {"parent-elements hold everything",
       {"$$td[parent-elements=\"table\"]"},
       "<p><b>",
       {"p", "b"}},
      {"no rule", {}, "<p>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TCosmeticFilter filter(CosmeticRules(c.rules));
    // Equal lists in both modes mean that the narrowed parser leaves out no element that MayMatch
    // would hold.
    for (const bool narrowed : {false, true}) {
      TFilteringParser parser(filter, narrowed);
      parser.Parse(c.page, TEncoding::Utf8());
      EXPECT_EQ(parser.Held, c.held) << (narrowed ? "narrowed" : "every element");
    }
  }
}

TEST_F(CosmeticFilterTest, ARuleWithABadNumberIsSkippedAndLoggedOnce) {
  // The values x, 1.5 and an empty string are not decimal integers. Each spoils just its own rule,
  // so div, p and b stay while the i rule still works.
  const std::vector<std::string> rules = {
      "example.org$$div[max-length=\"x\"]", "example.org$$p[min-length=\"1.5\"]",
      "example.org$$b[parent-search-level=\"\"]", "example.org$$i"};
  // Each round builds a new filter from the same texts. Three log lines in total instead of six
  // show that the memory of what was logged outlives a filter.
  for (int page = 0; page < 2; ++page) {
    EXPECT_EQ(RemovedBy(rules, "<div>a</div><p>bb</p><b>c</b><i>d</i>"),
              std::vector<std::string>{"<i>d</i>"});
  }
  const std::vector<std::string> lines = log_->Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "TCosmeticFilter.Create skipped an HTML rule (VeqRulesException: max-length \"x\" is "
            "not a decimal integer) rule=example.org$$div[max-length=\"x\"]");
  EXPECT_NE(lines[1].find("rule=example.org$$p[min-length=\"1.5\"]"), std::string::npos);
  EXPECT_NE(lines[2].find("rule=example.org$$b[parent-search-level=\"\"]"), std::string::npos);
}

TEST_F(CosmeticFilterTest, ParsesTheRuleGrammar) {
  // The piece after # becomes an equality test on id, each piece after a dot a token test on
  // class, and a bare attribute name a presence test. With x, y, z, data-a and data-b that makes 5
  // selectors; tag-content goes into a field of its own and is not counted.
  const THtmlRuleAttributes rule =
      ParseHtmlRule("div[class=\"a\"] > SPAN#x.y.z[data-a][data-b*=\"q\"][tag-content=\"t\"]");
  EXPECT_EQ(rule.ParentTagName, "div");
  ASSERT_EQ(rule.ParentSelectors.size(), 1u);
  EXPECT_EQ(rule.ParentSelectors[0].Kind, TSelector::kContains);
  EXPECT_EQ(rule.TagName, "SPAN");
  ASSERT_EQ(rule.Selectors.size(), 5u);
  EXPECT_EQ(rule.Selectors[0].Name, "id");
  EXPECT_EQ(rule.Selectors[0].Kind, TSelector::kEquals);
  EXPECT_EQ(rule.Selectors[1].Value, "y");
  EXPECT_EQ(rule.Selectors[2].Kind, TSelector::kToken);
  EXPECT_EQ(rule.Selectors[3].Kind, TSelector::kPresent);
  // The star belongs to the operator and is not part of the name.
  EXPECT_EQ(rule.Selectors[4].Name, "data-b");
  EXPECT_EQ(rule.TagContent, "t");
  // The rule gives no max-length: tag-content brings the default of 8192, while the :contains rule
  // at the end leaves the bound unset.
  EXPECT_EQ(rule.MaxLength, 8192);
  EXPECT_EQ(rule.ParentSearchLevel, 3);
  EXPECT_FALSE(rule.ParentElements);
  EXPECT_FALSE(ParseHtmlRule("*").TagName);
  EXPECT_FALSE(ParseHtmlRule("p:contains(x)").MaxLength);
}

}  // namespace
}  // namespace veq
