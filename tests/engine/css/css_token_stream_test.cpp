/*
 * Checks a cursor that walks the tokens of a CSS text: moving it, looking around it, bracket
 * balance, skipping to a token and the checks that raise. Token data holds offsets and not text,
 * so TokenText cuts the text out of the same source the stream was built from. Steps that have to
 * fail go through ExpectRaises, which compares the whole message. The steps of a test share one
 * cursor, so in the walking and expecting tests the order of the lines matters.
 */
#include "engine/css/css_token_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/exceptions.h"

namespace veq {
namespace {

// An invalid token is caught before its offsets are used, so a lookup outside the text compares as
// "<invalid>". AEnd is one past the last byte.
std::string TokenText(std::string_view source, const TCssTokenData& token) {
  return token.IsValid ? std::string(source.substr(token.Start, token.AEnd - token.Start))
                       : "<invalid>";
}

// Catches VeqRulesException alone: another exception type leaves the helper and fails the test
// without its message being compared.
void ExpectRaises(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const VeqRulesException& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(CssTokenStreamTest, WalksTheTokens) {
  const std::string source = "a (b) c";
  TCssTokenStream stream(source);
  ASSERT_EQ(stream.GetLength(), 7);
  EXPECT_EQ(TokenText(source, stream.GetToken()), "a");
  EXPECT_EQ(TokenText(source, stream.Lookahead()), " ");
  EXPECT_EQ(TokenText(source, stream.Lookahead(0)), " ");
  // Counted from the cursor on "a": 1 is the space, 2 is "(", 3 is "b". An argument of 0 answers
  // the same as 1.
  EXPECT_EQ(TokenText(source, stream.Lookahead(3)), "b");
  EXPECT_EQ(TokenText(source, stream.LookbehindForNonWs()), "<invalid>");
  EXPECT_EQ(TokenText(source, stream.Advance()), " ");
  stream.SkipWhitespace();
  EXPECT_EQ(TokenText(source, stream.GetToken()), "(");
  EXPECT_EQ(TokenText(source, stream.LookbehindForNonWs()), "a");
  EXPECT_EQ(stream.GetBalance(), 1);
  // The balance at a token includes that token: 1 at "b" (index 3), already 0 at ")" (index 4). An
  // index past the end gives 0.
  EXPECT_EQ(stream.GetBalance(3), 1);
  EXPECT_EQ(stream.GetBalance(4), 0);
  EXPECT_EQ(stream.GetBalance(99), 0);
  EXPECT_EQ(TokenText(source, stream.GetToken(6)), "c");
  EXPECT_FALSE(stream.GetToken(7).IsValid);
  for (int i = 0; i < 4; ++i) stream.Advance();
  EXPECT_EQ(TokenText(source, stream.GetToken()), "c");
  EXPECT_FALSE(stream.IsEof());
  EXPECT_FALSE(stream.Advance().IsValid);  // moves past the last token
  EXPECT_TRUE(stream.IsEof());
  EXPECT_FALSE(stream.Advance().IsValid);  // stays
  EXPECT_TRUE(stream.IsEof());
  EXPECT_EQ(TokenText(source, stream.LookbehindForNonWs()), "c");
  ExpectRaises([&] { stream.GetOrFail(); }, "Expected a token, but got 'end of input'");
  // An explicit index is absolute, so it works although the cursor stands at the end.
  EXPECT_EQ(TokenText(source, stream.GetOrFail(0)), "a");
}

TEST(CssTokenStreamTest, EmptyText) {
  TCssTokenStream stream("");
  EXPECT_EQ(stream.GetLength(), 0);
  EXPECT_TRUE(stream.IsEof());
  EXPECT_FALSE(stream.Advance().IsValid);
  EXPECT_FALSE(stream.HasAnySelectorExtendedCssNodeStrict());
}

TEST(CssTokenStreamTest, PairingErrorRaisesFromTheConstructor) {
  // No method is called on the stream, so the exception can only come from building it.
  ExpectRaises([] { TCssTokenStream stream("a { b"); },
               "Expected '<}-token>', but got 'end of input'");
}

TEST(CssTokenStreamTest, SkipUntilExt) {
  struct Case {
    std::string source;
    TTokenType type;
    int balance;
    int skipped;
    // Skipped without the whitespace at both ends; inner whitespace still counts. " a b ," skips 5
    // tokens, of which "a", " " and "b" are left.
    int skippedTrimmed;
    int cursor;  // token index after the skip
  };
  const std::vector<Case> cases = {
      {"a , b", TTokenType::ttComma, 0, 2, 1, 2},
      {", b", TTokenType::ttComma, 0, 0, 0, 0},
      {" a b ,", TTokenType::ttComma, 0, 5, 3, 5},
      {"   ", TTokenType::ttComma, 0, 1, 0, 1},
      // Only a token of the given balance matches.
      {"(a,b),c", TTokenType::ttComma, 0, 5, 5, 5},
      {"(a,b),c", TTokenType::ttComma, 1, 2, 2, 2},
      // Whitespace never matches, not even when asked for.
      {"a b", TTokenType::ttWhitespace, 0, 3, 3, 3},
      {"a b", TTokenType::ttSemicolon, 0, 3, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("source: " + c.source);
    TCssTokenStream stream(c.source);
    const TCssSkipUntilExtResult result = stream.SkipUntilExt(c.type, c.balance);
    EXPECT_EQ(result.Skipped, c.skipped);
    EXPECT_EQ(result.SkippedTrimmed, c.skippedTrimmed);
    // A cursor equal to the length stands for the end, where there is no valid token and no start
    // to compare.
    EXPECT_EQ(stream.GetToken().IsValid, c.cursor < stream.GetLength());
    if (c.cursor < stream.GetLength()) {
      EXPECT_EQ(stream.GetToken().Start, stream.GetToken(c.cursor).Start);
    }
  }
}

TCssTokenExpectationData WithValue(std::string value) {
  TCssTokenExpectationData data;
  data.HasValue = true;
  data.Value = std::move(value);
  return data;
}

TCssTokenExpectationData WithBalance(int balance) {
  TCssTokenExpectationData data;
  data.HasBalance = true;
  data.Balance = balance;
  return data;
}

TEST(CssTokenStreamTest, Expect) {
  TCssTokenStream div("div");
  div.Expect(TTokenType::ttIdent);
  div.Expect(TTokenType::ttIdent, {true, 0, true, "div"});
  // A failed check leaves the cursor where it was: the checks after it still meet "div", until
  // Advance moves past it.
  ExpectRaises([&] { div.Expect(TTokenType::ttIdent, WithValue("span")); },
               "Expected '<ident-token>' with value 'span', but got 'div'");
  ExpectRaises([&] { div.Expect(TTokenType::ttIdent, WithBalance(1)); },
               "Expected '<ident-token>' with balance '1', but got '0'");
  ExpectRaises([&] { div.Expect(TTokenType::ttCloseCurlyBracket); },
               "Expected '<}-token>', but got '<ident-token>'");
  div.Advance();
  ExpectRaises([&] { div.Expect(TTokenType::ttIdent); },
               "Expected '<ident-token>', but got 'end of input'");
}

TEST(CssTokenStreamTest, HasAnySelectorExtendedCssNodeStrict) {
  // A prefixed name counts as an attribute name after "[", with whitespace allowed between. In a
  // value or outside the brackets it is plain text, hence false for "[data-x='-ext-has']" and
  // "div[x] -ext-has".
  const std::vector<std::pair<std::string, bool>> cases = {
      {"div:-abp-has(.x)", true},
      {"div[-ext-has='.x']", true},
      {"div[ -abp-properties='x']", true},
      {"div:upward(2)", true},
      {"div:min-text-length(3)", true},
      {"div:contains(a)", true},
      {"matches-path(/a/)", true},
      {"div:has(.x)", false},
      {"div:not(.x)", false},
      {"div:is(.a)", false},
      {"div:Contains(a)", false},  // the names are case-sensitive
      {"div[data-x='-ext-has']", false},
      {"div[-EXT-has='x']", false},
      {"div[x] -ext-has", false},
  };
  for (const auto& [source, strict] : cases) {
    SCOPED_TRACE("source: " + source);
    EXPECT_EQ(TCssTokenStream(source).HasAnySelectorExtendedCssNodeStrict(), strict);
  }
}

}  // namespace
}  // namespace veq
