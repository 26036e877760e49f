/*
 * Checks both directions of the scriptlet call syntax: call text parsed into parameter lists, and
 * lists or a name with arguments printed back as a call. Parsed parameters keep their quotes and
 * escapes, so printing them needs no quoting of its own. TScriptletParams starts from plain values
 * instead and has to add quotes and escapes while printing. Failures arrive as VeqRulesException,
 * and the exact message is part of what is checked.
 */
#include "engine/scriptlets/scriptlet_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scriptlets/scriptlet_params.h"
#include "foundation/exceptions.h"

namespace veq {
namespace {

using Strings = std::vector<std::string>;

TEST(ScriptletBodyTest, ParsesCalls) {
  struct Case {
    std::string text;
    bool hasList;
    Strings parameters;
    std::string printed;
  };
  // The printed form is normalized: outer blanks go, and parameters are joined by a comma and one
  // space, so ( 'a' ,'b') becomes ('a', 'b'). Parentheses inside quotes do not end the call.
  const std::vector<Case> cases = {
      {"//scriptlet('set-constant', 'foo', 'true')",
       true,
       {"'set-constant'", "'foo'", "'true'"},
       "//scriptlet('set-constant', 'foo', 'true')"},
      {" \t//scriptlet( 'a' ,'b') \t", true, {"'a'", "'b'"}, "//scriptlet('a', 'b')"},
      {"//scriptlet(\"a\",\"b\")", true, {"\"a\"", "\"b\""}, "//scriptlet(\"a\", \"b\")"},
      {"//scriptlet()", false, {}, "//scriptlet()"},
      {"//scriptlet(  \t )", false, {}, "//scriptlet()"},
      // Escaped quotes stay inside a parameter, escapes and all; other quotes are text.
      {"//scriptlet('it\\'s', 'a\"b')",
       true,
       {"'it\\'s'", "'a\"b'"},
       "//scriptlet('it\\'s', 'a\"b')"},
      {"//scriptlet('a)', '(b')", true, {"'a)'", "'(b'"}, "//scriptlet('a)', '(b')"},
      {"//scriptlet('')", true, {"''"}, "//scriptlet('')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TAdgScriptletBody body = ParseAdgScriptletBody(c.text);
    // A call without parameters gives no list at all, not a list with nothing in it. A call with
    // one empty string, (''), does give a list, with one parameter.
    ASSERT_EQ(body.ParameterLists.size(), c.hasList ? 1u : 0u);
    if (c.hasList) {
      EXPECT_EQ(body.ParameterLists[0].Parameters, c.parameters);
    }
    EXPECT_EQ(PrintAdgScriptletBody(body.ParameterLists), c.printed);
  }
}

TEST(ScriptletBodyTest, RejectsBrokenCalls) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string prefix = "Invalid ADG scriptlet call, ";
  // The first fault met decides the message. After a closing quote a comma must follow, so 'a' 'b'
  // complains about the quote that opens the second parameter. A trailing comma promises another
  // parameter, so the parser then wants a quote and reports the parenthesis.
  const std::vector<Case> cases = {
      {"", "no scriptlet call mask '//scriptlet' found"},
      {"scriptlet('a')", "no scriptlet call mask '//scriptlet' found"},
      {"//Scriptlet('a')", "no scriptlet call mask '//scriptlet' found"},
      {"//scriptlet ('a')", "whitespace is not allowed after the scriptlet call mask"},
      {"//scriptlet", "no opening parentheses '(' found"},
      {"//scriptlet['a']", "no opening parentheses '(' found"},
      {"//scriptlet(", "no closing parentheses ')' found"},
      {"//scriptlet('a'", "no closing parentheses ')' found"},
      {"//scriptlet('a'\\)", "no closing parentheses ')' found"},
      {"//scriptlet('a') x", "no closing parentheses ')' found"},
      {"//scriptlet('a' 'b')", "expected comma, got '''"},
      {"//scriptlet('a';'b')", "expected comma, got ';'"},
      // A message never cuts a UTF-8 sequence.
      {"//scriptlet('a'\xC3\xA9'b')", "expected comma, got '\xC3\xA9'"},
      {"//scriptlet(a)", "expected quote, got 'a'"},
      {"//scriptlet(`a`)", "expected quote, got '`'"},
      {"//scriptlet('a',)", "expected quote, got ')'"},
      {"//scriptlet('a', \"b\")", "inconsistent quotes"},
      {"//scriptlet('a)", "unclosed parameter"},
      {"//scriptlet('a\\')", "unclosed parameter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseAdgScriptletBody(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const VeqRulesException& e) {
      EXPECT_EQ(e.what(), prefix + c.error);
    }
  }
}

TEST(ScriptletBodyTest, PrintsOneListAtMost) {
  const std::vector<TAdgScriptletParameterList> two = {{{"'a'"}}, {{"'b'"}}};
  // The inner catch checks the message and throws again, because EXPECT_THROW sees just the type
  // and needs the exception to leave the block.
  EXPECT_THROW(
      {
        try {
          PrintAdgScriptletBody(two);
        } catch (const VeqRulesException& e) {
          EXPECT_STREQ(e.what(),
                       "ADG syntaxes does not support multiple scriptlet calls within one single "
                       "rule");
          throw;
        }
      },
      VeqRulesException);
}

TEST(ScriptletParamsTest, PrintsTheStoredSyntax) {
  const TScriptletParams empty;
  EXPECT_EQ(empty.ToString(), "//scriptlet()");
  EXPECT_FALSE(empty.GetName().has_value());
  EXPECT_TRUE(empty.GetArgs().empty());

  struct Case {
    std::string name;
    Strings args;
    std::string printed;
  };
  // Outer quotes of an argument are replaced by apostrophes, and a bare apostrophe inside gets a
  // backslash, while one already escaped is left alone. So "x'" in double quotes prints as 'x\''.
  // An empty name prints as nothing, which leaves the comma in front if arguments follow.
  const std::vector<Case> cases = {
      {"log", {}, "//scriptlet('log')"},
      {"set-constant", {"a", "b"}, "//scriptlet('set-constant', 'a', 'b')"},
      {"log", {"it's"}, "//scriptlet('log', 'it\\'s')"},
      {"log", {"it\\'s"}, "//scriptlet('log', 'it\\'s')"},
      // Already in apostrophes: unchanged.
      {"log", {"'x'"}, "//scriptlet('log', 'x')"},
      {"log", {"\"x'\""}, "//scriptlet('log', 'x\\'')"},
      {"", {"a"}, "//scriptlet(, 'a')"},
      {"", {}, "//scriptlet()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    const TScriptletParams params(c.name, c.args);
    EXPECT_EQ(params.ToString(), c.printed);
    // The getters return the values as given, not the requoted ones. An empty name is still a name
    // here, unlike in the default object, where GetName has no value.
    EXPECT_EQ(params.GetName(), c.name);
    EXPECT_EQ(params.GetArgs(), c.args);
  }
}

}  // namespace
}  // namespace veq
