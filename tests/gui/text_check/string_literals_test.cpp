// The string literals read from C++ source, and the faults found in their texts.

#include "tests/gui/text_check/string_literals.h"

#include <gtest/gtest.h>

namespace veq::test {
namespace {

// Drops the line numbers, so a row of the table below states only the expected values in source
// order.
std::vector<std::string> Texts(std::string_view source) {
  std::vector<std::string> texts;
  for (const auto& literal : StringLiterals(source)) texts.push_back(literal.Text);
  return texts;
}

TEST(StringLiteralsTest, ReadsEveryKindOfLiteralAndDecodesEscapes) {
  const struct {
    const char* source;
    std::vector<std::string> texts;
  } cases[] = {
      {R"src(f("plain", "tab\there");)src", {"plain", "tab\there"}},
      {R"src(a = "q\"uote\\";)src", {"q\"uote\\"}},
      {R"src("\xC3\xA9 \351 \u00E9 \U0001F600")src", {"\xC3\xA9 \xE9 \xC3\xA9 \xF0\x9F\x98\x80"}},
      {R"src(u"\xE9" L"\351" U"\x1F600")src", {"\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80"}},
      {R"src(u8"\xC3\xA9")src", {"\xC3\xA9"}},
      {R"src(R"(a "b" \n)" R"x()")x")src", {"a \"b\" \\n)\""}},
      {R"src(auto s = "one"s; "two"_json)src", {"one", "two"}},
      // Adjacent literals are one text, across lines and comments; anything else parts them.
      {"\"that\\xC3\\xAF\" /* gap */\n  \"\\xC2\\xBF\"\n // \"no\"\n u8\"s\"",
       {"that\xC3\xAF\xC2\xBFs"}},
      {R"src(f("a"), g("b"))src", {"a", "b"}},
      // Comments, character literals and digit separators are not strings.
      {R"src(// "not this"
             /* nor "this" */ char q = '"'; char e = '\''; int n = 1'000'000; x = u8'"';
             "yes")src",
       {"yes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Texts(c.source), c.texts);
  }
}

TEST(StringLiteralsTest, EachTextHasTheLineOfItsOpeningQuote) {
  const char* source =
      "/* one\n two */ \"a\";\n"
      "R\"(x\ny)\" + 1; \"b\\\n"
      "c\" + 'd';\n"
      "\"e\"";
  const std::vector<TStringLiteral> literals = StringLiterals(source);
  // Must stop the test on a mismatch, as the checks below index up to 3.
  ASSERT_EQ(literals.size(), 4u);
  EXPECT_EQ(literals[0].Line, 2);
  EXPECT_EQ(literals[1].Line, 3);
  EXPECT_EQ(literals[1].Text, "x\ny");
  EXPECT_EQ(literals[2].Line, 4);
  EXPECT_EQ(literals[2].Text, "bc");
  EXPECT_EQ(literals[3].Line, 6);
}

TEST(TextFaultTest, CleanTextPassesAndEveryKindOfFaultIsNamed) {
  // A lead character alone is no fault: the multiplication sign U+00D7 lies in the lead range but
  // is followed by a space. Where two faults meet, the C1 control is the one named: U+00E2 U+0080
  // is also a mojibake pair. Byte positions count from 0 and give the start of the bad sequence,
  // so "cut " puts it at 4.
  const struct {
    const char* text;
    const char* fault;  // nullptr: clean
  } cases[] = {
      {"Send DNT header (Do Not Track) when opening websites", nullptr},
      {"code that\xE2\x80\x99s added, \xC2\xA9 2019\xE2\x80\x93", nullptr},
      {"Espa\xC3\xB1ol, Fran\xC3\xA7"
       "ais, Portugu\xC3\xAAs, \xD0\xA0\xD1\x83\xD1\x81",
       nullptr},
      {"\xE2\x96\xBC \xE2\x9C\x95 \xC3\x97 \xE2\x80\xA6", nullptr},
      // The Ghost Mode text as it was written: a replacement character's bytes read as Latin-1.
      {"A tracking parameter is a defined piece of code that\xC3\xAF\xC2\xBF\xC2\xBDs added "
       "to the end of a URL",
       "mojibake: U+00EF U+00BF is UTF-8 read as Windows-1252 or Latin-1"},
      {"caf\xC3\x83\xC2\xA9", "mojibake: U+00C3 U+00A9 is UTF-8 read as Windows-1252 or Latin-1"},
      {"it\xC3\xA2\xE2\x82\xAC\xE2\x84\xA2s",
       "mojibake: U+00E2 U+20AC is UTF-8 read as Windows-1252 or Latin-1"},
      {"a \xEF\xBF\xBD b", "the replacement character U+FFFD"},
      {"next\xC2\x85line", "the C1 control U+0085"},
      {"\xC3\xA2\xC2\x80\xC2\x99", "the C1 control U+0080"},
      {"Latin-1 \xE9t\xE9", "bytes that are not UTF-8 at byte 8"},
      {"cut \xE2\x80", "bytes that are not UTF-8 at byte 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::string> fault = TextFault(c.text);
    // A clean row has its own branch, because comparing a std::string with a null pointer is
    // undefined.
    if (c.fault == nullptr) {
      EXPECT_EQ(fault, std::nullopt);
    } else {
      EXPECT_EQ(fault, c.fault);
    }
  }
}

TEST(TextFaultTest, AFaultSplitOverJoinedLiteralsIsFound) {
  const std::vector<TStringLiteral> literals = StringLiterals(
      "T(\"IDS_9\", \"a piece of code that\\xC3\\xAF\\xC2\\xBF\"\n           \"\\xC2\\xBDs "
      "added\");");
  // The comma parts the two arguments, and only the pieces on either side of the line break join.
  ASSERT_EQ(literals.size(), 2u);
  EXPECT_EQ(TextFault(literals[0].Text), std::nullopt);
  EXPECT_NE(TextFault(literals[1].Text), std::nullopt);
}

}  // namespace
}  // namespace veq::test
