/*
 * Tests how a CSS injection body, one rule with an optional media query list around it, is split
 * into its parts and printed back in one fixed layout. Accepted bodies are checked part by part
 * and as printed text. Printed text is then parsed and printed again and must not change any
 * further. Broken bodies have to raise an exception with an exact message.
 */
#include "engine/css/css_injection_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/exceptions.h"

namespace veq {
namespace {

TEST(CssInjectionBodyTest, ParsesAndPrints) {
  struct Case {
    std::string content;
    bool hasMedia;
    std::string media;
    std::string selectors;
    std::string declarations;
    bool remove;
    std::string printed;
  };
  // Whitespace around each part is trimmed and the inside is kept, so `{  color : red ;  }` prints
  // as `{ color : red ; }`. With `remove: true` the printed body holds that declaration alone,
  // while `declarations` still has the full text. Some literals are split after a hex escape
  // because a following `a` or `b` would be read as more of its digits.
  const std::vector<Case> cases = {
      {"body{color:red}", false, "", "body", "color:red", false, "body { color:red }"},
      {"body { margin: 0 }", false, "", "body", "margin: 0", false, "body { margin: 0 }"},
      {"  .a , .b\t{  color : red ;  }  ", false, "", ".a , .b", "color : red ;", false,
       ".a , .b { color : red ; }"},
      {".a:has(.b) > div { content: '}' }", false, "", ".a:has(.b) > div", "content: '}'", false,
       ".a:has(.b) > div { content: '}' }"},
      {".a { remove: true }", false, "", ".a", "remove: true", true, ".a { remove: true; }"},
      {".a { color: red; remove:  true; }", false, "", ".a", "color: red; remove:  true;", true,
       ".a { remove: true; }"},
      {"@media (max-width:10px){ .a { remove: true } }", true, "(max-width:10px)", ".a",
       "remove: true", true, "@media (max-width:10px) { .a { remove: true; } }"},
      {"@media screen and (min-width: 1px) {.a{color:red}}", true, "screen and (min-width: 1px)",
       ".a", "color:red", false, "@media screen and (min-width: 1px) { .a { color:red } }"},
      // A byte-order mark that begins the selectors is a name character there, written as its
      // escape: as the first bytes of a text the tokenizer would skip it.
      {" \xEF\xBB\xBF {a:1}", false, "", "\\feff", "a:1", false, "\\feff { a:1 }"},
      {" \xEF\xBB\xBF\xEF\xBB\xBF{z}", false, "", "\\feff \xEF\xBB\xBF", "z", false,
       "\\feff \xEF\xBB\xBF { z }"},
      {" \xEF\xBB\xBF@x{a}", false, "", "\\feff @x", "a", false, "\\feff @x { a }"},
      {"\t\xEF\xBF\xBE"
       "a b{c}",
       false, "", "\\fffe a b", "c", false, "\\fffe a b { c }"},
      {"@media x{\xEF\xBB\xBF"
       "b{a:1}}",
       true, "x", "\\feff b", "a:1", false, "@media x { \\feff b { a:1 } }"},
      // Whatever follows the body is not examined.
      {".a { color: red } .b", false, "", ".a", "color: red", false, ".a { color: red }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const TCssInjectionRuleBody body = ParseAdgCssInjectionBody(c.content);
    EXPECT_EQ(body.HasMediaQueryList, c.hasMedia);
    EXPECT_EQ(body.MediaQueryList, c.media);
    EXPECT_EQ(body.SelectorList, c.selectors);
    EXPECT_EQ(body.DeclarationList, c.declarations);
    EXPECT_EQ(body.Remove, c.remove);
    EXPECT_EQ(PrintAdgCssInjectionBody(body), c.printed);
  }
}

TEST(CssInjectionBodyTest, PrintedBodyReadsBackToItself) {
  for (const std::string content :
       {"b{a\\:0}", "b\\:0{a:1}", "@media x\\:0{b{a:1}}", "b{a:\\30 }", "b{a:\\ }",
        // A byte-order mark that would begin the printed text.
        "\t\xEF\xBB\xBF"
        " b{a:1}",
        "@media x{\xEF\xBB\xBF"
        "b{a:1}}",
        " \xEF\xBB\xBF \xEF\xBB\xBF\xEF\xBB\xBF@\xE8 \xEF\xBB\xBF\xEF\xBB\xBF \xBF{1\xAD\xF3}"}) {
    SCOPED_TRACE(content);
    // The content itself cannot serve as the expected value, since printing changes the layout:
    // `b{a\:0}` comes out as `b { a\:0 }`. Only the second printing has to equal the first.
    const std::string printed = PrintAdgCssInjectionBody(ParseAdgCssInjectionBody(content));
    EXPECT_EQ(PrintAdgCssInjectionBody(ParseAdgCssInjectionBody(printed)), printed);
  }
}

TEST(CssInjectionBodyTest, RejectsBrokenBodies) {
  struct Case {
    std::string content;
    std::string error;
  };
  // A part of nothing but whitespace counts as empty, so `.a { }` fails like `.a {}`. The value of
  // `remove` has to be the identifier `true`; `false` and `1` fail with different messages, one
  // for the value and one for the token type. In `.a color: red }` the closing bracket has no
  // partner, so the error is about that bracket and not about the `{` that never came.
  const std::vector<Case> cases = {
      {".a { }", "Declaration list is empty"},
      {".a {}", "Declaration list is empty"},
      {"@media { .a { color: red } }", "Media query list is empty"},
      {"@media x { { color: red } }", "Selector list is empty"},
      {"  { color: red }", "Selector list is empty"},
      {".a { remove: false }", "Expected '<ident-token>' with value 'true', but got 'false'"},
      {".a { remove: 1 }", "Expected '<ident-token>', but got '<number-token>'"},
      {"@import x; .a { color: red }",
       "Expected '<at-keyword-token>' with value '@media', but got '@import'"},
      {".a", "Expected '<{-token>', but got 'end of input'"},
      {"@media x .a", "Expected '<{-token>', but got 'end of input'"},
      {".a { color: red", "Expected '<}-token>', but got 'end of input'"},
      {".a color: red }", "Expected '<unknown-token>', but got '<}-token>'"},
      // Printed without its line end, the string would run on over the closing bracket.
      {"b{bX'\n}", "Unexpected newline while parsing string token."},
      {"b[x=\"a\n]{c:d}", "Unexpected newline while parsing string token."},
      // A backslash before a line end: printed with a space after it, it would be an escape.
      {"@\\\n{:}u", "Invalid escape sequence."},
      {".a\\\f{b:c}", "Invalid escape sequence."},
      {"b{a:\\\n}", "Invalid escape sequence."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    try {
      ParseAdgCssInjectionBody(c.content);
      // Reached only when nothing was thrown. An exception of an unrelated type is not caught here
      // and fails the test by itself.
      ADD_FAILURE() << "no exception";
    } catch (const VeqRulesException& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

}  // namespace
}  // namespace veq
