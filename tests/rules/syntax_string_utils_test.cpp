#include "rules/syntax_string_utils.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

TEST(SyntaxStringUtilsTest, FindNextUnescaped) {
  const std::string_view text = R"(a\,b,c)";
  EXPECT_EQ(FindNextUnescaped(text, ',', 0), 4);
  EXPECT_EQ(FindNextUnescaped(text, ',', 5), -1);
  EXPECT_EQ(FindNextUnescaped(text, ',', 0, 4), -1);  // the end is excluded
  EXPECT_EQ(FindNextUnescaped(text, ',', 0, 5), 4);
  EXPECT_EQ(FindNextUnescaped(text, ',', 2), 4);  // the escape before `start` still counts
  EXPECT_EQ(FindNextUnescaped("a%,b", ',', 0, -1, '%'), -1);
  EXPECT_EQ(FindNextUnescaped(",", ',', 0), 0);
}

TEST(SyntaxStringUtilsTest, FindNextUnquoted) {
  const struct {
    const char* text;
    int start;
    int expected;
  } cases[] = {
      {"a,b", 0, 1},      {"a,'b,c',d", 2, 7},
      {"/a,b/,c", 0, 5},  {R"("a,'b",c)", 0, 6},   // another delimiter inside a run is text
      {R"(a\',b)", 0, 3},                          // an escaped quote opens nothing
      {R"(a\,b)", 0, -1}, {R"('a\',b',c)", 0, 7},  // nor does an escaped one close a run
      {"'a,b", 0, -1},                             // an open run hides the rest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindNextUnquoted(c.text, ',', c.start), c.expected);
  }
}

TEST(SyntaxStringUtilsTest, FindLastUnquoted) {
  EXPECT_EQ(FindLastUnquoted("a]b']'", ']'), 1);
  EXPECT_EQ(FindLastUnquoted(R"(a]b\])", ']'), 1);
  EXPECT_EQ(FindLastUnquoted("a]b%]", ']', '%'), 1);
  EXPECT_EQ(FindLastUnquoted("'a]'", ']'), -1);
}

TEST(SyntaxStringUtilsTest, SkipSpaces) {
  EXPECT_EQ(SkipSpaces(" \t a ", 0), 3);
  EXPECT_EQ(SkipSpaces(" \t a ", 3), 3);
  EXPECT_EQ(SkipSpaces("a  ", 1), 3);
  EXPECT_EQ(SkipSpaces("a", 7), 1);     // clamped
  EXPECT_EQ(SkipSpaces("a\nb", 1), 1);  // a line feed is no blank
  EXPECT_EQ(SkipSpacesBack("a b \t"), 2);
  EXPECT_EQ(SkipSpacesBack("a b \t", 1), 0);
  EXPECT_EQ(SkipSpacesBack("a b \t", 2), 2);
  EXPECT_EQ(SkipSpacesBack("  "), -1);
  EXPECT_EQ(SkipSpacesBack("ab", -1), -1);
  EXPECT_EQ(SkipSpacesBack("ab", 9), 1);
}

TEST(SyntaxStringUtilsTest, FindOptionsSeparator) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"||ads^$script", 6},
      {"a$b$c", 3},               // the last "$"
      {R"(/banner\.gif$/)", -1},  // "$/" ends a regular expression
      {R"(/ads$/$script)", 6},
      {R"(ads\$x)", -1},  // an escaped "$"
      {R"(a$b\$c)", 1},
      {"ads$", 3},
      {"ads", -1},
      {"$", 0},    // the first unit
      {"", -1},    // an empty line
      {"$$/", 0},  // the one before "$/"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindOptionsSeparator(c.text), c.expected);
  }
}

}  // namespace
}  // namespace veq
