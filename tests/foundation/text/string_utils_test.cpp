/*
 * Pins the edge cases of the string helpers: quoting and escaping, hashing, splitting, pattern
 * building, trimming, and scanning by index. The helpers keep no state between calls here, apart
 * from the TThreadRegex that patternFromString fills and the break length that
 * FindNextLineBreakIndex reports through a reference. Many of them differ in what they return for
 * "not found" or for empty input, so look up the matching line before swapping one helper for
 * another.
 */
#include "foundation/text/string_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "foundation/exceptions.h"
#include "foundation/text/thread_regex.h"

namespace veq {
namespace {

using Strings = std::vector<std::string>;

TEST(StringUtilsTest, EscapeAndUnescapeLookOnlyAtThePrecedingCharacter) {
  // The first quote already has a backslash before it and is left alone; only the last one gains
  // one.
  EXPECT_EQ(TStringUtils::EscapeUnescapedOccurrences("\\'a'", '\''), "\\'a\\'");
  EXPECT_EQ(TStringUtils::EscapeUnescapedOccurrences("'a", '\''), "\\'a");
  // Two backslashes before the quote still count as escaped, because only the nearest character is
  // looked at.
  EXPECT_EQ(TStringUtils::EscapeUnescapedOccurrences("a\\\\'", '\''), "a\\\\'");
  EXPECT_EQ(TStringUtils::UnescapeSingleEscapedOccurrences("\\x", 'x'), "x");
  // Here a pair of backslashes blocks the unescaping, so the text comes back unchanged.
  EXPECT_EQ(TStringUtils::UnescapeSingleEscapedOccurrences("\\\\'", '\''), "\\\\'");
  EXPECT_EQ(TStringUtils::UnescapeSingleEscapedOccurrences("\\y\\x", 'x'), "\\yx");
}

// A lone quote is too short to be both the opening and the closing one, so it gives None.
TEST(StringUtilsTest, QuoteTypeNeedsTwoMatchingQuotes) {
  const struct {
    const char* text;
    TQuoteType type;
  } cases[] = {{"", TQuoteType::None},        {"'", TQuoteType::None},
               {"''", TQuoteType::Single},    {"\"a\"", TQuoteType::Double},
               {"`a`", TQuoteType::Backtick}, {"'a\"", TQuoteType::None},
               {"abc", TQuoteType::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TStringUtils::GetStringQuoteType(c.text), c.type);
  }
}

TEST(StringUtilsTest, SetStringQuoteTypeRequotesLiterals) {
  const struct {
    const char* text;
    TQuoteType target;
    const char* expected;
  } cases[] = {
      {"it's", TQuoteType::Single, "'it\\'s'"},
      {"say \"x\"", TQuoteType::Double, "\"say \\\"x\\\"\""},
      {"a`b", TQuoteType::Backtick, "`a\\`b`"},
      {"'same'", TQuoteType::Single, "'same'"},
      {"\"a'b\\\"c\"", TQuoteType::Single, "'a\\'b\"c'"},
      {"'a\\'b\"c'", TQuoteType::Double, "\"a'b\\\"c\""},
      {"`a\\`b'`", TQuoteType::Single, "'a`b\\''"},
      {"\"x\"", TQuoteType::Backtick, "`x`"},
      {"'x'", TQuoteType::Backtick, "`x`"},
      {"'a\\'b'", TQuoteType::None, "a\\'b"},
      {"\"a\"b\"", TQuoteType::None, "a\\\"b"},
      {"plain", TQuoteType::None, "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Changing the quote type drops escapes the new quotes no longer need and adds those they do:
    // "a'b\"c" in double quotes becomes 'a\'b"c' in single ones. With None the outer quotes go,
    // but inner quotes of the old type stay or become escaped.
    EXPECT_EQ(TStringUtils::SetStringQuoteType(c.text, c.target), c.expected);
  }
  // Unlike a change to None, this also removes the inner escapes. Text without a matching pair of
  // quotes is returned as it is.
  EXPECT_EQ(TStringUtils::RemoveQuotesAndUnescape("'it\\'s'"), "it's");
  EXPECT_EQ(TStringUtils::RemoveQuotesAndUnescape("plain'"), "plain'");
}

TEST(StringUtilsTest, FixHtmlEscapesForScriptLiterals) {
  // Only the pair \r\n turns into the two characters \n; a lone \r or \n passes through unescaped.
  EXPECT_EQ(TStringUtils::FixHTML("a\\b\"c/d\r\ne\rf\ng", true), "a\\\\b\\\"c\\/d\\ne\rf\ng");
  EXPECT_EQ(TStringUtils::FixHTML("x\r\ny", false), "x\r\ny");
}

TEST(StringUtilsTest, FastHashes) {
  // The value equals h = h * 33 ^ c started from 5381: 177604 after "a", 5860902 after "b" and
  // 193409669 after "c".
  EXPECT_EQ(TStringUtils::FastHash("abc"), 193409669);
  EXPECT_EQ(TStringUtils::FastHash31("abc"), 193409669);
  // Empty text gives 0, not a start value.
  EXPECT_EQ(TStringUtils::FastHash(""), 0);
  EXPECT_EQ(TStringUtils::FastHash31(""), 0);
  const std::string longText(64, 'z');
  // Long text overflows into the sign bit. FastHash31 clears that bit, so its result is never
  // negative and equals FastHash whenever that is not negative.
  EXPECT_LT(TStringUtils::FastHash(longText), 0);
  EXPECT_GE(TStringUtils::FastHash31(longText), 0);
  EXPECT_EQ(TStringUtils::FastHash31(longText), TStringUtils::FastHash(longText) & 0x7FFFFFFF);
}

// Every byte and the length count, whole words and the overlapping last one alike, and only
// the bytes of the view are read.
TEST(StringUtilsTest, WordHashSeesEveryByteAndTheLength) {
  const std::string text = "https://example.com/path?query=1#x";
  std::set<std::uint64_t> seen;
  for (std::size_t size = 0; size <= text.size(); ++size) {
    const std::string_view prefix(text.data(), size);
    // The view is followed by the rest of the text while the copy ends at its own size, so equal
    // hashes show that nothing past the view affects the result.
    EXPECT_EQ(TStringUtils::WordHash(prefix), TStringUtils::WordHash(std::string(prefix)));
    // insert reports false for a value already present, so each hash must differ from those of the
    // shorter prefixes and their changed copies.
    EXPECT_TRUE(seen.insert(TStringUtils::WordHash(prefix)).second) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string changed(prefix);
      changed[at] ^= 0x01;
      EXPECT_TRUE(seen.insert(TStringUtils::WordHash(changed)).second) << size << " " << at;
    }
  }
  // A trailing zero byte must change the hash, as the length is part of it.
  EXPECT_NE(TStringUtils::WordHash("a"), TStringUtils::WordHash(std::string("a\0", 2)));
}

TEST(StringUtilsTest, SplitWithEscapeCharacter) {
  const struct {
    const char* text;
    bool preserveEmpty;
    bool unescape;
    Strings expected;
  } cases[] = {
      {"", true, false, {}},
      {",", true, false, {}},  // the leading delimiter alone leaves nothing to split
      {",", false, false, {}},
      {",a,b", true, false, {"a", "b"}},
      {",,a", true, false, {"", "a"}},
      {"a,", true, false, {"a", ""}},
      {"a,", false, false, {"a"}},
      {"a,,b", true, false, {"a", "", "b"}},
      {"a,,b", false, false, {"a", "b"}},
      {"a\\,b,c", true, false, {"a\\,b", "c"}},
      {"a\\,b,c", true, true, {"a,b", "c"}},
      {"a\\,", true, true, {"a,"}},
      {"a\\b,", true, false, {"a\\b", ""}},
      {"a\\\\,b", true, true, {"a\\,b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // One leading delimiter is dropped before splitting, so ",a,b" gives two parts and ",,a" keeps
    // one empty part. A trailing delimiter yields an empty last part if those are preserved. An
    // escape before another character stays, as in "a\b". Unescaping removes just the backslash
    // next to the delimiter, so "a\\,b" ends as "a\,b".
    EXPECT_EQ(TStringUtils::splitByDelimiterWithEscapeCharacter(c.text, ',', '\\', c.preserveEmpty,
                                                                c.unescape),
              c.expected);
  }
}

TEST(StringUtilsTest, PatternFromStringCompilesRegexLiterals) {
  TThreadRegex rx;
  // The slashes delimit the pattern and the trailing i ignores case. The escaped slash inside
  // matches a plain one.
  TStringUtils::patternFromString("/ab\\/c/i", rx);
  ASSERT_FALSE(rx.Invalid());
  EXPECT_TRUE(rx.IsMatch("xAB/Cx"));
  EXPECT_FALSE(rx.IsMatch("ab\\/c"));

  TStringUtils::patternFromString("/abc/", rx);
  EXPECT_TRUE(rx.IsMatch("abc"));
  EXPECT_FALSE(rx.IsMatch("ABC"));

  TStringUtils::patternFromString("", rx);  // untouched
  EXPECT_TRUE(rx.IsMatch("abc"));

  // Empty matches are forbidden: a pattern that can only match empty never matches.
  TStringUtils::patternFromString("/x*/", rx);
  EXPECT_FALSE(rx.IsMatch("abc"));
  EXPECT_TRUE(rx.IsMatch("axc"));

  // An unclosed group is reported as a rules exception.
  EXPECT_THROW(TStringUtils::patternFromString("/a(b/", rx), VeqRulesException);
  EXPECT_TRUE(rx.IsMatch("axc"));  // a failed literal leaves the old expression
}

TEST(StringUtilsTest, ReplaceAllAndRegexHelpers) {
  EXPECT_EQ(TStringUtils::replaceAll("a-b-c", "-", "+"), "a+b+c");
  // Matches are taken from the left without overlap: the first two letters become "b" and the last
  // one stays.
  EXPECT_EQ(TStringUtils::replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(TStringUtils::replaceAll("", "a", "b"), "");
  // An empty search text changes nothing instead of matching everywhere.
  EXPECT_EQ(TStringUtils::replaceAll("abc", "", "x"), "abc");

  EXPECT_EQ(TStringUtils::getBeforeRegExp("key=value", "=+"), "key");
  EXPECT_EQ(TStringUtils::getBeforeRegExp("key", "=+"), "");
  EXPECT_EQ(TStringUtils::getBeforeRegExp("ab1", "[0-9]*"), "ab");  // the empty match is skipped
  // A pattern that does not compile gives an empty string, the same answer as no match.
  EXPECT_EQ(TStringUtils::getBeforeRegExp("abc", "("), "");

  EXPECT_EQ(TStringUtils::NormalizeString("My List 1"), "MyList1");
  // Dots and underscores survive along with letters and digits; the dash, the slash and the
  // non-ASCII letter are dropped.
  EXPECT_EQ(TStringUtils::NormalizeString("a_b.c-d/é"), "a_b.cd");
  EXPECT_EQ(TStringUtils::NormalizeString("!!"), "");
}

TEST(StringUtilsTest, RandomStringDrawsFromLettersAndDigits) {
  const std::string a = TStringUtils::RandomString(32);
  const std::string b = TStringUtils::RandomString(32);
  ASSERT_EQ(a.size(), 32u);
  // Two draws of 32 characters are all but certain to differ.
  EXPECT_NE(a, b);
  for (const char c : a) EXPECT_TRUE(TStringUtils::IsAlphaNumeric(c)) << c;
  EXPECT_EQ(TStringUtils::RandomString(1).size(), 1u);
}

TEST(StringUtilsTest, SubstringTests) {
  EXPECT_TRUE(TStringUtils::Contains("abc", "bc"));
  // An empty needle is never contained here, yet StartsWith and EndsWith below accept it.
  EXPECT_FALSE(TStringUtils::Contains("abc", ""));
  EXPECT_FALSE(TStringUtils::Contains("", ""));
  EXPECT_TRUE(TStringUtils::ContainsChar("abc", 'c'));
  EXPECT_TRUE(TStringUtils::HasSpaces("a b"));
  // Only the space character counts, whereas HasWhitespace also finds a tab.
  EXPECT_FALSE(TStringUtils::HasSpaces("a\tb"));
  // PosOfChar counts from 1 and returns 0 for a missing character, while IndexOfChar counts from 0
  // and returns -1.
  EXPECT_EQ(TStringUtils::PosOfChar("abc", 'b'), 2);
  EXPECT_EQ(TStringUtils::PosOfChar("abc", 'x'), 0);
  EXPECT_EQ(TStringUtils::IndexOfChar("abc", 'b'), 1);
  EXPECT_EQ(TStringUtils::IndexOfChar("abc", 'x'), -1);
  EXPECT_EQ(TStringUtils::Trim(" \t\r\na b\x01 "), "a b");
  EXPECT_EQ(TStringUtils::Trim(" \t "), "");
  // The last byte kept is 0x84, which is negative where char is signed and must not pass for a
  // control character.
  EXPECT_EQ(TStringUtils::Trim("\xC3\x84 "), "\xC3\x84");  // only U+0000..U+0020 go

  EXPECT_TRUE(TStringUtils::StartsWith("abc", ""));
  EXPECT_TRUE(TStringUtils::StartsWith("abc", "ab"));
  EXPECT_FALSE(TStringUtils::StartsWith("a", "ab"));
  EXPECT_TRUE(TStringUtils::EndsWith("abc", ""));
  EXPECT_TRUE(TStringUtils::EndsWith("abc", "bc"));
  EXPECT_FALSE(TStringUtils::EndsWith("c", "bc"));
  EXPECT_TRUE(CharsEqual("abc", "abd", 2));
  EXPECT_FALSE(CharsEqual("abc", "abd", 3));
  // Null pointers are accepted when the length is 0.
  EXPECT_TRUE(CharsEqual(nullptr, nullptr, 0));

  EXPECT_TRUE(TStringUtils::startsAtIndexWith("abcd", 1, "bc"));
  // An index equal to the length is valid for an empty prefix; one further out or negative gives
  // false, not an error.
  EXPECT_TRUE(TStringUtils::startsAtIndexWith("abcd", 4, ""));
  EXPECT_FALSE(TStringUtils::startsAtIndexWith("abcd", 3, "de"));
  EXPECT_FALSE(TStringUtils::startsAtIndexWith("abcd", 9, "d"));
  EXPECT_FALSE(TStringUtils::startsAtIndexWith("abcd", -1, "a"));

  EXPECT_EQ(TStringUtils::Substring("abcdef", 1, 3), "bc");
  // An end before the start gives an empty string, and an end past the text is cut back to its
  // length.
  EXPECT_EQ(TStringUtils::Substring("abcdef", 3, 1), "");
  EXPECT_EQ(TStringUtils::Substring("abc", 1, 99), "bc");

  // The text runs from the first opening brace to the last closing one, so inner pairs are kept.
  // Without an opening brace it starts at index 0; without a closing one the result is empty.
  EXPECT_EQ(TStringUtils::GetStringInBraces("f(a(b))x"), "a(b)");
  EXPECT_EQ(TStringUtils::GetStringInBraces("ab)"), "ab");
  EXPECT_EQ(TStringUtils::GetStringInBraces("f(ab"), "");
  EXPECT_EQ(TStringUtils::GetStringInBraces(")("), "");

  EXPECT_EQ(TStringUtils::substringBefore("a=b=c", "="), "a");
  // When the separator is missing, substringBefore returns the whole text but substringAfter
  // returns nothing.
  EXPECT_EQ(TStringUtils::substringBefore("abc", "="), "abc");
  EXPECT_EQ(TStringUtils::substringBefore("abc", ""), "");
  EXPECT_EQ(TStringUtils::substringAfter("a=b=c", "="), "b=c");
  EXPECT_EQ(TStringUtils::substringAfter("abc", "="), "");
  EXPECT_EQ(TStringUtils::substringAfter("abc", ""), "");
}

TEST(StringUtilsTest, StringArrays) {
  EXPECT_TRUE(TStringUtils::StringArraysEquals({}, {}));
  EXPECT_TRUE(TStringUtils::StringArraysEquals({"a", "b"}, {"a", "b"}));
  EXPECT_FALSE(TStringUtils::StringArraysEquals({"a", "b"}, {"b", "a"}));
  EXPECT_FALSE(TStringUtils::StringArraysEquals({"a"}, {}));
  // An empty list on either side counts as an intersection.
  EXPECT_TRUE(TStringUtils::StringArraysHaveIntersection({}, {"a"}));
  EXPECT_TRUE(TStringUtils::StringArraysHaveIntersection({"a"}, {}));
  EXPECT_TRUE(TStringUtils::StringArraysHaveIntersection({"x", "a"}, {"a"}));
  EXPECT_FALSE(TStringUtils::StringArraysHaveIntersection({"x"}, {"a"}));
}

TEST(StringUtilsTest, HasUnquotedSubstring) {
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"'b'/*", true},        {"'/*'", false},    {"a /* b", true},   {"'a'", false},
      {"\"a\\\"/*\"", false}, {"'a/b'/*", false}, {"'a/b/'/*", true}, {"\\'/*", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TStringUtils::hasUnquotedSubstring(c.text, "/*"), c.expected);
  }
}

TEST(StringUtilsTest, Scanners) {
  EXPECT_EQ(TStringUtils::indexOfAny("a,b;c", ";,", 0), 1);
  EXPECT_EQ(TStringUtils::indexOfAny("a,b;c", ";,", 2), 3);
  EXPECT_EQ(TStringUtils::indexOfAny("abc", ";,", 0), -1);
  // A start beyond the end or below zero gives -1, like a failed search.
  EXPECT_EQ(TStringUtils::indexOfAny("a,b", ",", 3), -1);
  EXPECT_EQ(TStringUtils::indexOfAny("a,b", ",", -1), -1);
  EXPECT_EQ(TStringUtils::indexOfAnyQuote("ab'c\"", 0), 2);
  EXPECT_EQ(TStringUtils::indexOfAnyQuote("ab/c", 3), -1);

  EXPECT_TRUE(TStringUtils::HasWhitespace("a\tb", 0, 3));
  // The range is half open: it starts at index 2, just after the space. Equal bounds cover
  // nothing.
  EXPECT_FALSE(TStringUtils::HasWhitespace("a b", 2, 3));
  EXPECT_FALSE(TStringUtils::HasWhitespace("a b", 1, 1));

  EXPECT_EQ(TStringUtils::FindNextNonWhitespace("  \tx", 0, 4), 3);
  // Finding nothing returns the end bound, and a start already past that bound comes back
  // unchanged.
  EXPECT_EQ(TStringUtils::FindNextNonWhitespace("   ", 0, 3), 3);
  EXPECT_EQ(TStringUtils::FindNextNonWhitespace("ab", 5, 2), 5);
  // Scanning backwards returns the index just after the last non-blank character, so it can serve
  // as an exclusive end; blank text gives 0.
  EXPECT_EQ(TStringUtils::FindPrevNonWhitespace("ab  ", 4), 2);
  EXPECT_EQ(TStringUtils::FindPrevNonWhitespace("  ", 2), 0);
  EXPECT_EQ(TStringUtils::FindNextWhitespace("ab c", 0), 2);
  EXPECT_EQ(TStringUtils::FindNextWhitespace("abc", 0), 3);

  int breakLen = -1;
  // The break length lets a caller step over the break: 2 for \r\n, 1 for a single character, and
  // 0 with the text length as index when there is none.
  EXPECT_EQ(TStringUtils::FindNextLineBreakIndex("a\r\nb", 0, breakLen), 1);
  EXPECT_EQ(breakLen, 2);
  EXPECT_EQ(TStringUtils::FindNextLineBreakIndex("a\rb", 0, breakLen), 1);
  EXPECT_EQ(breakLen, 1);
  EXPECT_EQ(TStringUtils::FindNextLineBreakIndex("a\fb\n", 2, breakLen), 3);
  EXPECT_EQ(breakLen, 1);
  EXPECT_EQ(TStringUtils::FindNextLineBreakIndex("ab", 0, breakLen), 2);
  EXPECT_EQ(breakLen, 0);

  EXPECT_EQ(TStringUtils::FindNextUnescapedIndex("$a\\$b$", '$', 0), 0);
  // The dollar at index 3 follows a backslash and is skipped, so the search stops at 5.
  EXPECT_EQ(TStringUtils::FindNextUnescapedIndex("$a\\$b$", '$', 1), 5);
  EXPECT_EQ(TStringUtils::FindNextUnescapedIndex("ab", '$', 0), 2);

  EXPECT_EQ(TStringUtils::CharAt("ab", 1), 'b');
  // An index outside the text reads as a zero character, so scanners can look ahead without a
  // bounds check.
  EXPECT_EQ(TStringUtils::CharAt("ab", 2), '\0');
  EXPECT_EQ(TStringUtils::CharAt("ab", -1), '\0');

  EXPECT_TRUE(TStringUtils::IsNumber('7'));
  EXPECT_FALSE(TStringUtils::IsNumber('a'));
  EXPECT_TRUE(TStringUtils::IsAlpha('Q'));
  // These two characters sit directly before "A" and directly after "Z" in ASCII, so they catch a
  // range that is off by one.
  EXPECT_FALSE(TStringUtils::IsAlpha('@'));
  EXPECT_FALSE(TStringUtils::IsAlpha('['));
  EXPECT_TRUE(TStringUtils::IsAlphaNumeric('0'));
}

}  // namespace
}  // namespace veq
