/*
 * Checks the path from filter text to rules: a reader splits text into lines, a scanner picks the
 * lines that are rules of the wanted kinds, and the factory builds rule objects from them. A rule
 * is identified by the byte offset where its line starts, and the list can fetch the text again
 * from that offset. The helpers collect lines with their offsets, so each test compares text and
 * position together. A line that cannot be parsed must not stop the ones after it.
 */
#include "engine/storage/rule_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/cosmetic/cosmetic_rule.h"
#include "engine/storage/line_reader.h"
#include "engine/storage/rule_factory.h"
#include "foundation/exceptions.h"
#include "rules/network_rule.h"

namespace veq {
namespace {

// One line and the byte offset of its start, counted before blanks are trimmed.
struct Line {
  std::string text;
  int pos;
};

std::vector<Line> ReadAll(std::string text) {
  TStringLineReader reader(std::move(text));
  std::vector<Line> lines;
  // The position is taken before each read, because at that moment it is the start of the line
  // about to be read. After the last line it becomes -1.
  int pos = reader.GetCurrentPos();
  while (const auto line = reader.ReadLine()) {
    lines.push_back({std::string(*line), pos});
    pos = reader.GetCurrentPos();
  }
  EXPECT_EQ(reader.GetCurrentPos(), -1);
  return lines;
}

// The rule index and trimmed line of every line a scanner gives out.
std::vector<Line> ScanAll(const IRuleList& list, std::uint8_t type) {
  const IRuleScannerPtr scanner = list.NewScanner(type);
  std::vector<Line> lines;
  while (scanner->Scan()) {
    const IIndexedRulePartsPtr parts = scanner->GetRuleParts();
    lines.push_back({std::string(parts->GetRuleParts().Text), parts->GetRuleIndex()});
    // The lent parts are those of the copy.
    const TRuleParts* lent = scanner->LendRuleParts();
    // EXPECT_NE does not end the function, so the pointer is tested again before it is used.
    EXPECT_NE(lent, nullptr);
    if (lent) {
      EXPECT_EQ(lent->Text, parts->GetRuleParts().Text);
    }
    EXPECT_EQ(scanner->GetRuleIndex(), parts->GetRuleIndex());
    EXPECT_EQ(parts->GetFilterListId(), list.GetId());
  }
  return lines;
}

// Equality and PrintTo let EXPECT_EQ compare vectors of lines and show text and offset when they
// differ. Both are found through the type's own namespace.
bool operator==(const Line& a, const Line& b) { return a.text == b.text && a.pos == b.pos; }
void PrintTo(const Line& line, std::ostream* os) { *os << '"' << line.text << "\"@" << line.pos; }

TEST(LineReaderTest, SplitsAtCrLfLfOrLoneCr) {
  struct Case {
    std::string text;
    std::vector<Line> lines;
  };
  // CR LF counts as one break, a lone CR as another. In a\r\r\nb\n\r the first CR ends a, the CR
  // LF at offset 2 ends an empty line, and the last CR ends an empty line at 6. A break at the
  // very end opens no further line, and a form feed is ordinary text.
  const std::vector<Case> cases = {
      {"", {}},
      {"a\nb\n", {{"a", 0}, {"b", 2}}},
      {"a\r\nb", {{"a", 0}, {"b", 3}}},
      {"a\rb\rc", {{"a", 0}, {"b", 2}, {"c", 4}}},
      {"\n\nx", {{"", 0}, {"", 1}, {"x", 2}}},
      {"a\fb\r", {{"a\fb", 0}}},
      {"a\r\r\nb\n\r", {{"a", 0}, {"", 2}, {"b", 4}, {"", 6}}},
      {"example.org##.a\rb", {{"example.org##.a", 0}, {"b", 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadAll(c.text), c.lines);
  }
  TStringLineReader reader(std::string("a\nb"));
  EXPECT_EQ(reader.GetLineNumber(), 1);
  reader.ReadLine();
  reader.ReadLine();
  // The failed read does not count: the number is 3 after two lines, the same as before this call.
  EXPECT_FALSE(reader.ReadLine());
  EXPECT_EQ(reader.GetLineNumber(), 3);
  EXPECT_EQ(reader.GetDataLength(), 3);
}

TEST(RuleListTest, RetrievesTrimmedLineText) {
  // The third line starts at offset 5 with two blanks, so || stands at 7 and offset 11 falls
  // inside example.org, which gives the rest of that line. The text is 33 bytes long, so 33 is
  // already outside. An empty line gives no value, but a line of blanks gives an empty string.
  const TStringRuleList list(1, "! c\n\n  ||example.org^  \r\nx\ry\n   \n", false, false, false);
  EXPECT_EQ(list.RetrieveRuleText(5), "||example.org^");
  EXPECT_EQ(list.RetrieveRuleText(11), "ample.org^");
  EXPECT_EQ(list.RetrieveRuleText(25), "x");
  EXPECT_EQ(list.RetrieveRuleText(4), std::nullopt);  // the empty line
  EXPECT_EQ(list.RetrieveRuleText(29), "");           // blanks only
  EXPECT_EQ(list.RetrieveRuleText(-1), std::nullopt);
  EXPECT_EQ(list.RetrieveRuleText(33), std::nullopt);
}

// Only the upper bound is checked: negative identifiers are accepted.
TEST(RuleListTest, RefusesListIdsFromOneMillion) {
  EXPECT_NO_THROW(TStringRuleList(999999, "", false, false, false));
  EXPECT_NO_THROW(TStringRuleList(-5, "", false, false, false));
  try {
    TStringRuleList(1000000, "", false, false, false);
    FAIL();
  } catch (const VeqRulesException& e) {
    EXPECT_STREQ(e.what(), "Invalid list identifier, it must be less than 1000000");
  }
}

TEST(RuleScannerTest, GivesOutRuleLinesWithTheirOffsets) {
  const TStringRuleList list(3,
                             "! Title\n"
                             "\n"
                             "  ||example.org^  \n"
                             "example.org##.ad\n"
                             "||ads.example^\n",
                             false, false, false);
  EXPECT_EQ(
      ScanAll(list, stNetworkRules | stCosmeticRules),
      (std::vector<Line>{{"||example.org^", 9}, {"example.org##.ad", 28}, {"||ads.example^", 45}}));
  EXPECT_EQ(ScanAll(list, stNetworkRules),
            (std::vector<Line>{{"||example.org^", 9}, {"||ads.example^", 45}}));
  EXPECT_EQ(ScanAll(list, stCosmeticRules), (std::vector<Line>{{"example.org##.ad", 28}}));
}

TEST(RuleScannerTest, EmptyTextYieldsNothing) {
  const TStringRuleList list(1, "", false, false, false);
  const IRuleScannerPtr scanner = list.NewScanner(stNetworkRules | stCosmeticRules);
  EXPECT_FALSE(scanner->Scan());
  EXPECT_EQ(scanner->GetDataLength(), 0);
  EXPECT_EQ(scanner->GetRuleParts(), nullptr);
  EXPECT_EQ(scanner->LendRuleParts(), nullptr);
  EXPECT_EQ(scanner->GetRule(), nullptr);
}

TEST(RuleScannerTest, UntrustedListLosesScriptsAndScriptlets) {
  const std::string text =
      "example.org#%#var x = 1;\n"
      "example.org##.ad\n"
      "example.org##//scriptlet('abort-on-property-read', 'x')\n"
      "example.org#%#//scriptlet('abort-on-property-read', 'x')\n";
  // The restricted list drops script rules and scriptlet calls in either notation, but keeps the
  // plain selector. Its offset stays 25, since dropped lines still take up their bytes.
  const TStringRuleList untrusted(1, text, false, true, true);
  EXPECT_EQ(ScanAll(untrusted, stNetworkRules | stCosmeticRules),
            (std::vector<Line>{{"example.org##.ad", 25}}));
  const TStringRuleList trusted(2, text, false, false, false);
  EXPECT_EQ(ScanAll(trusted, stNetworkRules | stCosmeticRules).size(), 4U);
  const TStringRuleList noCosmetic(3, text, true, false, false);
  EXPECT_TRUE(ScanAll(noCosmetic, stNetworkRules | stCosmeticRules).empty());
}

TEST(RuleScannerTest, BrokenRuleStillEndsAScan) {
  const TStringRuleList list(1, "||a.example^$unknownoption\n||b.example^\n", false, false, false);
  const IRuleScannerPtr scanner = list.NewScanner(stNetworkRules);
  // Scan answers whether a rule line was found, not whether it parses. Callers therefore have to
  // test GetRule for null and go on scanning.
  ASSERT_TRUE(scanner->Scan());
  EXPECT_EQ(scanner->GetRule(), nullptr);
  ASSERT_TRUE(scanner->Scan());
  const IIndexedRulePtr rule = scanner->GetRule();
  ASSERT_NE(rule, nullptr);
  // The first line takes 26 bytes and its break one, so the second starts at 27. The wrapper and
  // the rule inside carry the same offset.
  EXPECT_EQ(rule->GetRuleIndex(), 27);
  EXPECT_EQ(rule->GetRule()->GetRuleIndex(), 27);
  EXPECT_EQ(rule->GetRule()->GetFilterListId(), 1);
  EXPECT_FALSE(scanner->Scan());
}

TEST(RuleFactoryTest, RecognisesComments) {
  // A leading # is ambiguous: ## alone or before a blank is a comment, ###ad is an element rule
  // for an id, and four or more are a heading. A bracket opens a comment unless $ follows, which
  // starts rule modifiers. Blank text is no comment.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"! title", true},
      {"# comment", true},
      {"##", true},
      {"## x", true},
      {"###ad", false},
      {"####", true},
      {"#### Section", true},
      {"[Adblock Plus 2.0]", true},
      {"[$path=/page]##[data-ad]", false},
      {"example.org##.ad", false},
      {"", false},
      {"   ", false},
      {"||ads.example^", false},
  };
  for (const auto& [text, comment] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(IsComment(text), comment);
  }
}

TEST(RuleFactoryTest, CreatesEachKind) {
  EXPECT_NE(std::dynamic_pointer_cast<const ICosmeticRule>(
                CreateRule("example.org##.ad", 1, 0, false, false, false, false)),
            nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<const IHostRule>(
                CreateRule("0.0.0.0 ads.example", 1, 0, false, false, false, false)),
            nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<const INetworkRule>(
                CreateRule("  ||ads.example^ ", 1, 0, false, false, true, false)),
            nullptr);
  // The second flag turns cosmetic rules off and the first, in the next check, network rules. A
  // refused kind gives null, just as comments and empty text do, without an exception.
  EXPECT_EQ(CreateRule("example.org##.ad", 1, 0, false, true, false, false), nullptr);
  EXPECT_EQ(CreateRule("||ads.example^", 1, 0, true, false, true, false), nullptr);
  EXPECT_EQ(CreateRule("! comment", 1, 0, false, false, false, false), nullptr);
  EXPECT_EQ(CreateRule("", 1, 0, false, false, false, false), nullptr);
}

TEST(RuleFactoryTest, ReportsTheRuleThatFailed) {
  // The last flag decides how a broken rule is reported: null when it is set, an exception when it
  // is not. The message quotes the trimmed rule, so the blanks around the input below are missing
  // from it.
  EXPECT_EQ(CreateRule("||a.example^$unknownoption", 1, 0, false, false, true, true), nullptr);
  try {
    CreateRule(" ||a.example^$unknownoption ", 1, 0, false, false, true, false);
    FAIL();
  } catch (const VeqRulesException& e) {
    const std::string message = e.what();
    EXPECT_TRUE(message.starts_with('"')) << message;
    EXPECT_TRUE(message.ends_with("\" in the rule: \"||a.example^$unknownoption\"")) << message;
  }
}

}  // namespace
}  // namespace veq
