/*
 * Runs texts through the CSS tokenizer and compares the reported tokens and errors as strings. A
 * CssTokenRecorder owns the text and lends the callbacks that write both down, so it has to
 * outlive the Tokenize call. Plain tables of cases go through ExpectTokens; the tests for the byte
 * order mark, stopping and function handlers call Tokenize themselves, since they need start
 * offsets or a callback or handler of their own. Error ranges are byte offsets with an exclusive
 * end, and tokens go on after an error.
 */
#include "engine/css/css_tokenizer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/engine/css/css_token_recorder.h"

namespace veq {
namespace {

using test::CssTokenRecorder;

struct TokenCase {
  std::string source;
  std::string tokens;
  std::string errors;
};

void ExpectTokens(const std::vector<TokenCase>& cases) {
  for (const TokenCase& c : cases) {
    SCOPED_TRACE("source: " + c.source);
    CssTokenRecorder recorder(c.source);
    // Tokenizing c.source instead would bypass the exactly sized copy, and a read past the end
    // could go unnoticed.
    Tokenize(recorder.Source(), recorder.TokenCallback(), recorder.ErrorCallback());
    EXPECT_EQ(recorder.Tokens(), c.tokens);
    EXPECT_EQ(recorder.Errors(), c.errors);
  }
}

// What follows the first character decides the type: "-" starts a number in "-1" and an ident in
// "-a", and alone it is a delim. "#" needs a name character after it, so "#1" is a hash but "# x"
// starts with a delim. An incomplete "<!-" falls apart into three delims.
TEST(CssTokenizerTest, TokenTypesOfTheMainLoop) {
  ExpectTokens({
      {"", "", ""},
      {"div.a", "ident:div|delim:.|ident:a", ""},
      {"#main", "hash:#main", ""},
      {"#1", "hash:#1", ""},
      {"#-", "hash:#-", ""},
      {"# x", "delim:#|whitespace: |ident:x", ""},
      {"#\\41", "hash:#\\41", "Unexpected end of file while parsing escaped code point.@1-4"},
      {"a \t\r\n\fb", "ident:a|whitespace: \t\r\n\f|ident:b", ""},
      {"(),:;[]{}", "(:(|):)|comma:,|colon::|semicolon:;|[:[|]:]|{:{|}:}", ""},
      {"-->", "CDC:-->", ""},
      {"<!--", "CDO:<!--", ""},
      {"<!-", "delim:<|delim:!|delim:-", ""},
      {"-a", "ident:-a", ""},
      {"-1", "number:-1", ""},
      {"--x", "ident:--x", ""},
      {"-", "delim:-", ""},
      {"-\\41", "ident:-\\41", "Unexpected end of file while parsing escaped code point.@1-4"},
      {"@media", "at-keyword:@media", ""},
      {"@-x", "at-keyword:@-x", ""},
      {"@1", "delim:@|number:1", ""},
      {"a(b)", "function:a(|ident:b|):)", ""},
      {"_x9 y", "ident:_x9|whitespace: |ident:y", ""},
      {"a>b~c+d*e", "ident:a|delim:>|ident:b|delim:~|ident:c|delim:+|ident:d|delim:*|ident:e", ""},
      {"/", "delim:/", ""},
  });
}

// An "e" belongs to the number only when digits follow, with or without a sign: "1e3" is a number,
// "1e" has the unit "e", and in "1e+" the "+" is left over as a delim. A dot needs a digit after
// it and is taken once, so ".5.5" is two numbers.
TEST(CssTokenizerTest, NumericTokens) {
  ExpectTokens({
      {"10px", "dimension:10px", ""},
      {"50%", "percentage:50%", ""},
      {"1e3", "number:1e3", ""},
      {"1e", "dimension:1e", ""},
      {"1.5e-3em", "dimension:1.5e-3em", ""},
      {"1E+2", "number:1E+2", ""},
      {"1e+", "dimension:1e|delim:+", ""},
      {"+.5", "number:+.5", ""},
      {"+a", "delim:+|ident:a", ""},
      {".5.5", "number:.5|number:.5", ""},
      {"1.", "number:1|delim:.", ""},
      {"2n+1", "dimension:2n|number:+1", ""},
      {"1-x", "dimension:1-x", ""},
  });
}

TEST(CssTokenizerTest, CommentsAreTokens) {
  ExpectTokens({
      {"/* x */a", "comment:/* x */|ident:a", ""},
      {"/* x", "comment:/* x", "Unterminated comment.@0-4"},
      {"/*/", "comment:/*/", "Unterminated comment.@0-3"},
      {"/**/", "comment:/**/", ""},
  });
}

// A raw newline ends the string as bad and tokenizing goes on behind it: in "'a\nb'" the last
// quote opens a new string, which gives the second error at 4-5. CR LF counts as one newline,
// hence 0-4 in the next case. A lone backslash at the end gives the string error only, while a
// cut-off "\41" gives the escape error first.
TEST(CssTokenizerTest, StringTokens) {
  ExpectTokens({
      {"'abc'", "string:'abc'", ""},
      {"\"a'b\"", "string:\"a'b\"", ""},
      {"'abc", "string:'abc", "Unexpected end of file while parsing string token.@0-4"},
      // The newline belongs to the bad string.
      {"'a\nb'", "bad-string:'a\n|ident:b|string:'",
       "Unexpected newline while parsing string token.@0-3|"
       "Unexpected end of file while parsing string token.@4-5"},
      {"'a\r\nb", "bad-string:'a\r\n|ident:b",
       "Unexpected newline while parsing string token.@0-4"},
      {"'a\\\nb'", "string:'a\\\nb'", ""},
      {"'a\\\r\nb'", "string:'a\\\r\nb'", ""},
      {"'a\\'b'", "string:'a\\'b'", ""},
      {"'\\31\n'", "string:'\\31\n'", ""},
      {"'a\\", "string:'a\\", "Unexpected end of file while parsing string token.@0-3"},
      {"'\\41", "string:'\\41",
       "Unexpected end of file while parsing escaped code point.@1-4|"
       "Unexpected end of file while parsing string token.@0-4"},
  });
}

// A quote after "url(" and optional whitespace makes a function token, with the argument tokenized
// separately; otherwise the whole is one url token. A character not allowed there makes it a
// bad-url that runs through the next unescaped ")" or to the end. The error marks that character:
// in "url(a b)" it is "b" at 6-7, as whitespace after the address may only lead up to ")" or the
// end.
TEST(CssTokenizerTest, UrlTokens) {
  ExpectTokens({
      {"url(a.png)", "url:url(a.png)", ""},
      {"url( a.png )", "url:url( a.png )", ""},
      {"url('a.png')", "function:url(|string:'a.png'|):)", ""},
      {"url(  \"a\")", "function:url(|whitespace:  |string:\"a\"|):)", ""},
      {"URL(a.png)", "url:URL(a.png)", ""},
      {"uRl(a\\)b)", "url:uRl(a\\)b)", ""},
      {"url(a b)", "bad-url:url(a b)", "Unexpected character in URL.@6-7"},
      {"url(a\"b)c", "bad-url:url(a\"b)|ident:c", "Unexpected character in URL.@5-6"},
      {"url(a(b)", "bad-url:url(a(b)", "Unexpected character in URL.@5-6"},
      {"url(a\\\nb)", "bad-url:url(a\\\nb)", "Unexpected character in URL.@5-6"},
      {"url(a b\\)c)", "bad-url:url(a b\\)c)", "Unexpected character in URL.@6-7"},
      {"url(", "url:url(", "Unexpected end of file while parsing URL.@0-4"},
      {"url(a", "url:url(a", "Unexpected end of file while parsing URL.@0-5"},
      {"url(a  ", "url:url(a  ", "Unexpected end of file while parsing URL.@0-7"},
      {"url(a b", "bad-url:url(a b", "Unexpected character in URL.@6-7"},
      {"url(a\\", "url:url(a\\",
       "Unexpected end of file while parsing escaped code point.@5-6|"
       "Unexpected end of file while parsing URL.@0-6"},
      {"url (a)", "ident:url|whitespace: |(:(|ident:a|):)", ""},
  });
}

// A backslash before a newline is no escape: it becomes a delim with an error, and the newline is
// whitespace. A backslash at the end of the text still makes an ident, also with an error.
TEST(CssTokenizerTest, Escapes) {
  ExpectTokens({
      // The escape takes the hex digits and one whitespace.
      {"\\31 a", "ident:\\31 a", ""},
      {"\\41x", "ident:\\41x", ""},
      {"\\.x b", "ident:\\.x|whitespace: |ident:b", ""},
      // After the first escaped character, hex digits and a whitespace are taken whatever that
      // character was.
      {"\\g12 x", "ident:\\g12 x", ""},
      {"\\123456789", "ident:\\123456789", ""},
      {"a\\", "ident:a\\", "Unexpected end of file while parsing escaped code point.@1-2"},
      {"\\", "ident:\\", "Unexpected end of file while parsing escaped code point.@0-1"},
      {"a\\\nb", "ident:a|delim:\\|whitespace:\n|ident:b", "Invalid escape sequence.@1-2"},
      {"\\\n", "delim:\\|whitespace:\n", "Invalid escape sequence.@0-1"},
  });
}

TEST(CssTokenizerTest, BytesOutsideAscii) {
  // Lengths are given where a text holds NUL, because a string made from the bare literal would
  // stop there. "a\xFF\xFE" and "b" are separate literals, as the "b" would otherwise be read as
  // one more hex digit of the escape. An error covers the whole character: the two bytes of
  // "\xC3\xA9" after "url(a " give 6-8.
  ExpectTokens({
      // NUL is not replaced: it is a delim, and a non-printable character inside a URL.
      {std::string("a\0b", 3), std::string("ident:a|delim:\0|ident:b", 23), ""},
      {std::string("'\0'", 3), std::string("string:'\0'", 10), ""},
      {std::string("url(\0)", 6), std::string("bad-url:url(\0)", 14),
       "Unexpected character in URL.@4-5"},
      // Multi-byte characters and the bytes of invalid sequences are ident code points.
      {"caf\xC3\xA9 x", "ident:caf\xC3\xA9|whitespace: |ident:x", ""},
      {"\xF0\x9F\x98\x80", "ident:\xF0\x9F\x98\x80", ""},
      {"a\xFF\xFE"
       "b",
       "ident:a\xFF\xFE"
       "b",
       ""},
      {"\xC3", "ident:\xC3", ""},
      {"\xE2\x82", "ident:\xE2\x82", ""},
      {"url(a\xE2\x82 b)", "bad-url:url(a\xE2\x82 b)", "Unexpected character in URL.@8-9"},
      {"url(a \xC3\xA9)", "bad-url:url(a \xC3\xA9)", "Unexpected character in URL.@6-8"},
      {"#\xC3\xA9", "hash:#\xC3\xA9", ""},
      {"1\xC3\xA9", "dimension:1\xC3\xA9", ""},
  });
}

TEST(CssTokenizerTest, ByteOrderMarkIsSkipped) {
  for (const std::string bom : {"\xEF\xBB\xBF", "\xEF\xBF\xBE"}) {
    CssTokenRecorder recorder(bom + "a b");
    Tokenize(recorder.Source(), recorder.TokenCallback(), recorder.ErrorCallback());
    EXPECT_EQ(recorder.Tokens(), "ident:a|whitespace: |ident:b");
    // The mark is skipped but still counted: "a" starts at byte 3, so offsets fit the source as it
    // was given.
    EXPECT_EQ(recorder.Starts(), (std::vector<std::size_t>{3, 4, 5}));
    EXPECT_EQ(recorder.Errors(), "");
  }
  CssTokenRecorder onlyBom("\xEF\xBB\xBF");
  Tokenize(onlyBom.Source(), onlyBom.TokenCallback(), onlyBom.ErrorCallback());
  EXPECT_EQ(onlyBom.Tokens(), "");
  // A mark elsewhere is an ordinary character.
  CssTokenRecorder inner("a \xEF\xBB\xBF");
  Tokenize(inner.Source(), inner.TokenCallback());
  EXPECT_EQ(inner.Tokens(), "ident:a|whitespace: |ident:\xEF\xBB\xBF");
}

TEST(CssTokenizerTest, StopEndsAfterTheCurrentToken) {
  CssTokenRecorder recorder("a b url(c) d");
  int calls = 0;
  Tokenize(recorder.Source(),
           [&](TTokenType type, std::size_t start, std::size_t end, const TStopProc& stop) {
             recorder.Add(type, start, end);
             // Called during the third token: "b" is recorded, and the whitespace after it is not
             // reported any more.
             if (++calls == 3) stop();
           });
  EXPECT_EQ(recorder.Tokens(), "ident:a|whitespace: |ident:b");
}

TEST(CssTokenizerTest, WithoutErrorCallbackErrorsAreDropped) {
  CssTokenRecorder recorder("'a\n/* b");
  Tokenize(recorder.Source(), recorder.TokenCallback());
  EXPECT_EQ(recorder.Tokens(), "bad-string:'a\n|comment:/* b");
}

TEST(CssTokenizerTest, FunctionHandlerTakesOverTheArgument) {
  CssTokenRecorder recorder("f(a) g(b)");
  // Handlers are found by name hash. "G" serves "g(" because the hash ignores ASCII case; "f(" has
  // no handler, so its argument is tokenized as usual. The handler starts just after "(", once the
  // function token is reported.
  const TFunctionHandlers handlers = {{CssNameHash("G"), [](TCssTokenizerContext& ctx) {
                                         // Reports the rest up to ")" as one delim.
                                         const std::size_t start = ctx.GetOffset();
                                         // IsEof comes first so that Code is not asked for at the
                                         // end of the text. The ")" is left in place for the main
                                         // loop to report.
                                         while (!ctx.IsEof() && ctx.Code() != ')')
                                           ctx.ConsumeCodePoint();
                                         ctx.ReportToken(TTokenType::ttDelim, start,
                                                         ctx.GetOffset());
                                       }}};
  Tokenize(recorder.Source(), recorder.TokenCallback(), {}, &handlers);
  EXPECT_EQ(recorder.Tokens(), "function:f(|ident:a|):)|whitespace: |function:g(|delim:b|):)");
}

// Fixed numbers pin the function itself: hashes compared only with each other would still agree if
// the function changed.
TEST(CssTokenizerTest, NameHash) {
  EXPECT_EQ(CssNameHash(""), 5381u);
  EXPECT_EQ(CssNameHash("url"), 193422222u);
  EXPECT_EQ(CssNameHash("URL"), CssNameHash("url"));
  const std::vector<std::pair<std::string, std::uint32_t>> known = {
      {"xpath", 196571984u},
      {"matches-attr", 3376104318u},
      {"matches-property", 1860790666u},
      {"matches-css-before", 1739713050u},
      {"matches-css-after", 2923888231u},
      {"matches-css", 102304302u},
      {"has-text", 1221663855u},
      {"contains", 2399470598u},
      {"-abp-contains", 1989084725u}};
  for (const auto& [name, hash] : known) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CssNameHash(name), hash);
  }
}

TEST(CssTokenizerTest, TokenTypeNames) {
  EXPECT_EQ(TokenTypeName(TTokenType::ttEof), "eof");
  EXPECT_EQ(TokenTypeName(TTokenType::ttComment), "comment");
  EXPECT_EQ(TokenTypeName(static_cast<TTokenType>(26)), "unknown");
  EXPECT_EQ(TokenTypeDisplayName(TTokenType::ttIdent), "<ident-token>");
  EXPECT_EQ(TokenTypeDisplayName(TTokenType::ttCloseParenthesis), "<)-token>");
}

TEST(CssTokenizerTest, DeepNestingNeedsNoRecursion) {
  const std::string source = std::string(100000, '(') + std::string(100000, ')');
  std::size_t count = 0;
  // Each bracket is a token of its own, so 200000 tokens are expected. They are counted and not
  // recorded, which spares building a long string.
  Tokenize(source, [&](TTokenType, std::size_t, std::size_t, const TStopProc&) { ++count; });
  EXPECT_EQ(count, source.size());
}

}  // namespace
}  // namespace veq
