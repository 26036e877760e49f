/*
 * Tests the tokenizer that reads the arguments of some functions, such as contains() and xpath(),
 * character by character instead of as CSS, and the balancing layer that counts open brackets over
 * its tokens. Most checks turn the token stream into one line of text and compare it whole. The
 * prefix test looks at the offsets passed to the callbacks instead, and pairing errors are checked
 * by the message of the exception they raise.
 */
#include "engine/css/css_extended_tokenizer.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/css/css_balancing.h"
#include "foundation/exceptions.h"
#include "tests/engine/css/css_token_recorder.h"

namespace veq {
namespace {

using namespace std::string_literals;
using test::CssTokenRecorder;

// Each token becomes `type:text`, with `|` between tokens. The tokenizer reads recorder.Source(),
// so it and the recorder work on the same text.
std::string TokenizeToText(std::string_view source,
                           const TFunctionHandlers* extraHandlers = nullptr) {
  CssTokenRecorder recorder(source);
  TokenizeExtended(recorder.Source(), recorder.TokenCallback(), {}, extraHandlers);
  return recorder.Tokens();
}

TEST(CssExtendedTokenizerTest, RawArguments) {
  struct Case {
    std::string source;
    std::string tokens;
  };
  // In `contains(a(b)c)` the inner `(` raises the depth, so the first `)` is a delim of the
  // argument and the second one closes the function. An escaped bracket does not count: in `x\)y`
  // the argument goes on past it.
  const std::vector<Case> cases = {
      {"div:contains(a(b)c)",
       "ident:div|colon::|function:contains(|delim:a|delim:(|delim:b|delim:)|delim:c|):)"},
      // A backslash is a delim like every other character of the argument.
      {"a:has-text(/\\d+/)",
       "ident:a|colon::|function:has-text(|delim:/|delim:\\|delim:d|delim:+|delim:/|):)"},
      {"a:contains(x\\)y)",
       "ident:a|colon::|function:contains(|delim:x|delim:\\|delim:)|delim:y|):)"},
      {"a:contains(x\\(y)",
       "ident:a|colon::|function:contains(|delim:x|delim:\\|delim:(|delim:y|):)"},
      // A quoted argument is tokenized normally.
      {"a:contains( 'x')", "ident:a|colon::|function:contains(|whitespace: |string:'x'|):)"},
      {"a:contains(\"x\")", "ident:a|colon::|function:contains(|string:\"x\"|):)"},
      {"a:contains( x )", "ident:a|colon::|function:contains(|delim: |delim:x|delim: |):)"},
      {"a:matches-css(b: url(x))",
       "ident:a|colon::|function:matches-css(|delim:b|delim::|delim: |delim:u|delim:r|delim:l|"
       "delim:(|delim:x|delim:)|):)"},
      {"a:contains({/*)", "ident:a|colon::|function:contains(|delim:{|delim:/|delim:*|):)"},
      // Names fold ASCII case, and need no colon before them.
      {":Contains(a)", "colon::|function:Contains(|delim:a|):)"},
      {"-abp-contains(a)", "function:-abp-contains(|delim:a|):)"},
      {"a:has(b)", "ident:a|colon::|function:has(|ident:b|):)"},
      // An unclosed argument runs to the end.
      {"a:contains(b(", "ident:a|colon::|function:contains(|delim:b|delim:("},
      {"a:contains(", "ident:a|colon::|function:contains("},
      // A multi-byte character is one delim; the bytes of an invalid sequence one each.
      {"a:contains(\xC3\xA9\xF0\x9F\x98\x80\xFF)",
       "ident:a|colon::|function:contains(|delim:\xC3\xA9|delim:\xF0\x9F\x98\x80|delim:\xFF|):)"},
      {"a:contains(\xE2\x82)", "ident:a|colon::|function:contains(|delim:\xE2|delim:\x82|):)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("source: " + c.source);
    EXPECT_EQ(TokenizeToText(c.source), c.tokens);
  }
}

TEST(CssExtendedTokenizerTest, XPathArgumentIsQuoteAware) {
  // Text in double quotes is skipped when brackets are counted: the first `)` of `c(")")` is
  // ignored, the second closes `c(`, and the one after `]` closes the function.
  EXPECT_EQ(TokenizeToText("a:xpath(//b[c(\")\")])"),
            "ident:a|colon::|function:xpath(|delim:/|delim:/|delim:b|delim:[|delim:c|delim:(|"
            "delim:\"|delim:)|delim:\"|delim:)|delim:]|):)");
  // Apostrophes do not switch: the argument ends early at the inner ")".
  EXPECT_EQ(TokenizeToText("a:XPATH(c(')'))"),
            "ident:a|colon::|function:XPATH(|delim:c|delim:(|delim:'|delim:)|delim:'|):)|):)");
  // Outside xpath() quotation marks are plain characters.
  EXPECT_EQ(TokenizeToText("a:contains(\")\")"),
            "ident:a|colon::|function:contains(|string:\")\"|):)");
  // The `x` makes the argument raw, so the quotation mark is a plain character and the `)` behind
  // it closes the function. What is left, `")`, starts a string that runs to the end.
  EXPECT_EQ(TokenizeToText("a:contains(x\")\")"),
            "ident:a|colon::|function:contains(|delim:x|delim:\"|):)|string:\")");
}

TEST(CssExtendedTokenizerTest, ExtraHandlersAddToAndReplaceTheBuiltInOnes) {
  // The table is keyed by name hash. A handler that reads nothing leaves the argument to normal
  // tokenizing, so `b` comes out as an ident and not a delim. One that calls Stop() ends the run,
  // so nothing after `swallow(` is reported.
  const TFunctionHandlers extra = {
      {CssNameHash("contains"), [](TCssTokenizerContext&) {}},
      {CssNameHash("swallow"), [](TCssTokenizerContext& ctx) { ctx.Stop(); }},
  };
  EXPECT_EQ(TokenizeToText("a:contains(b) swallow(c) d", &extra),
            "ident:a|colon::|function:contains(|ident:b|):)|whitespace: |function:swallow(");
  // The built-in table is unchanged for the next call.
  EXPECT_EQ(TokenizeToText("contains(b)"), "function:contains(|delim:b|):)");
}

// Every prefix of inputs full of unfinished constructs: the tokens are never empty, follow each
// other without a gap and cover the whole input, and nothing is read past its end.
TEST(CssExtendedTokenizerTest, TokensCoverEveryPrefixWithoutGaps) {
  // The `s` suffix is needed for the third input: it starts with a NUL byte, and as a plain C
  // string it would be empty.
  const std::vector<std::string> inputs = {
      "a:contains(x\\)y) url( a\\31 b) 'q\\\n' /* c */ #\\41 -->",
      "\xEF\xBB\xBF@-\\x:xpath(\"(\"') url(\"x\") \\\r\n1.5e-3% -.5e+",
      "\0\xFF\xC3\xA9\\\xF0\x9F:has-text( \xE2\x82)url(\0 )"s,
  };
  for (const std::string& input : inputs) {
    for (std::size_t length = 0; length <= input.size(); ++length) {
      CssTokenRecorder recorder(std::string_view(input).substr(0, length));
      const std::string_view source = recorder.Source();
      // A complete byte-order mark is skipped without a token, so the first token starts at 3. A
      // prefix that cuts the mark after one or two bytes is ordinary input and starts at 0.
      std::size_t expected = source.starts_with("\xEF\xBB\xBF") ? 3 : 0;
      TokenizeExtended(
          source,
          [&](TTokenType, std::size_t start, std::size_t end, const TStopProc&) {
            SCOPED_TRACE("prefix: " + std::string(source));
            EXPECT_EQ(start, expected);
            EXPECT_LT(start, end);
            EXPECT_LE(end, source.size());
            expected = end;
          },
          [&](std::string_view, std::size_t start, std::size_t end) {
            EXPECT_LE(start, end);
            EXPECT_LE(end, source.size());
          });
      // Checks the tail, which the callback cannot: a run that stopped early would leave
      // `expected` short of the size.
      EXPECT_EQ(expected, source.size()) << "prefix: " << source;
    }
  }
}

std::string BalancedToText(std::string_view source) {
  std::string text;
  TokenizeWithBalancedPairs(
      source, [&](TTokenType, std::size_t start, std::size_t end, int balance, const TStopProc&) {
        if (!text.empty()) text += "|";
        text += std::string(source.substr(start, end - start)) + "=" + std::to_string(balance);
      });
  return text;
}

TEST(CssBalancingTest, ReportsTheBalanceOfEveryToken) {
  // The number is the depth after the token: an opening one counts itself, a closing one has
  // already ended its pair. In `a:not([b])` it goes to 1 at `not(`, 2 at `[`, 1 at `]` and 0 at
  // `)`.
  EXPECT_EQ(BalancedToText("{}"), "{=1|}=0");
  EXPECT_EQ(BalancedToText("a:not([b]) {c}"), "a=0|:=0|not(=1|[=2|b=2|]=1|)=0| =0|{=1|c=1|}=0");
  // Brackets inside a raw argument are not counted.
  EXPECT_EQ(BalancedToText("contains(])"), "contains(=1|]=1|)=0");
}

TEST(CssBalancingTest, PairingErrorsRaise) {
  struct Case {
    std::string source;
    std::string message;
  };
  // The expected type is the closer of the innermost open bracket, so `(]` asks for `)`. With
  // nothing open there is none to name, and the message says unknown-token. The long run of `[`
  // checks that very deep nesting ends in the same error.
  const std::vector<Case> cases = {
      {"div[a=b", "Expected '<]-token>', but got 'end of input'"},
      {"a:not(b", "Expected '<)-token>', but got 'end of input'"},
      {"a{", "Expected '<}-token>', but got 'end of input'"},
      {"a)", "Expected '<unknown-token>', but got '<)-token>'"},
      {"}", "Expected '<unknown-token>', but got '<}-token>'"},
      {"(]", "Expected '<)-token>', but got '<]-token>'"},
      {"a:contains(()", "Expected '<)-token>', but got 'end of input'"},
      {std::string(100000, '['), "Expected '<]-token>', but got 'end of input'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("source: " + c.source.substr(0, 20));
    try {
      BalancedToText(c.source);
      ADD_FAILURE() << "no exception";
    } catch (const VeqRulesException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(CssBalancingTest, TheOffendingTokenIsNotPassedOn) {
  std::string seen;
  EXPECT_THROW(
      TokenizeWithBalancedPairs(
          "(a] b", [&](TTokenType type, std::size_t, std::size_t, int,
                       const TStopProc&) { seen += std::string(TokenTypeName(type)) + " "; }),
      VeqRulesException);
  // The mismatch is raised before the callback gets `]`, so only the two tokens ahead of it were
  // seen.
  EXPECT_EQ(seen, "( ident ");
}

}  // namespace
}  // namespace veq
