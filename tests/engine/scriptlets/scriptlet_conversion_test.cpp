/*
 * Checks how scriptlet rules of other filter syntaxes become ADG rules, and how rules are judged
 * valid. One converter takes every kind of line: it recognizes the syntax by its marker,
 * translates the calls, and passes lines it has no business with through unchanged. It returns a
 * list, since one snippet rule can hold several calls and a broken one yields none. Validity and
 * broken syntax are two separate questions, asked of the same rule text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scriptlets/scriptlets_utils.h"
#include "foundation/exceptions.h"

namespace veq {
namespace {

using Strings = std::vector<std::string>;

// The name gets the prefix ubo- and the ending .js unless it has that ending already, so acis and
// acis.js both give ubo-acis.js. The domains and the exception mark are carried over.
TEST(ScriptletConversionTest, ConvertsUboCalls) {
  struct Case {
    std::string rule;
    std::string converted;
  };
  // Arguments are split at commas and trimmed, and a trailing comma leaves an empty last argument.
  // For rc, the pieces foo, .a, .b, stay become three arguments: the selectors are joined again as
  // '.a, .b', while the known last word stays apart. Quotes around an argument are dropped, an
  // apostrophe inside it becomes a double quote, and a lone $ is doubled.
  const std::vector<Case> cases = {
      {"example.org##+js(set-constant, foo, true)",
       "example.org#%#//scriptlet('ubo-set-constant.js', 'foo', 'true')"},
      {"example.org#@#+js(nobab)", "example.org#@%#//scriptlet('ubo-nobab.js')"},
      {"##+js(acis.js, x)", "#%#//scriptlet('ubo-acis.js', 'x')"},
      {"example.org##script:inject(acis, x)", "example.org#%#//scriptlet('ubo-acis.js', 'x')"},
      {"a.example,b.example#@#script:inject(acis)",
       "a.example,b.example#@%#//scriptlet('ubo-acis.js')"},
      {"example.org##+js( aopr ,  x , )", "example.org#%#//scriptlet('ubo-aopr.js', 'x', '')"},
      // The selectors of remove-class and remove-attr are one argument.
      {"example.org##+js(rc, foo, .a, .b, stay)",
       "example.org#%#//scriptlet('ubo-rc.js', 'foo', '.a, .b', 'stay')"},
      {"example.org##+js(rc, foo, .a\\, .b)",
       "example.org#%#//scriptlet('ubo-rc.js', 'foo', '.a, .b')"},
      {"example.org##+js(remove-attr.js, href, a, b, complete)",
       "example.org#%#//scriptlet('ubo-remove-attr.js', 'href', 'a, b', 'complete')"},
      {"example.org##+js(ra, href)", "example.org#%#//scriptlet('ubo-ra.js', 'href')"},
      // Other scriptlets keep their pieces; an escaped comma is a comma.
      {"example.org##+js(set-constant, a\\, b, c, stay)",
       "example.org#%#//scriptlet('ubo-set-constant.js', 'a, b', 'c', 'stay')"},
      {"example.org##+js(aeld, $, x)", "example.org#%#//scriptlet('ubo-aeld.js', '$$', 'x')"},
      {"example.org##+js(aeld, it's)", "example.org#%#//scriptlet('ubo-aeld.js', 'it\"s')"},
      {"example.org##+js(aeld, 'x', \"y\", ', \")",
       "example.org#%#//scriptlet('ubo-aeld.js', 'x', 'y', '', '')"},
      // An exception without arguments turns off every scriptlet.
      {"example.org#@#+js()", "example.org#@%#//scriptlet()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(TScriptletsUtils::convertScriptletToAdg(c.rule), Strings{c.converted});
  }
}

TEST(ScriptletConversionTest, ConvertsAbpSnippets) {
  struct Case {
    std::string rule;
    Strings converted;
  };
  // A semicolon ends a snippet unless it stands in quotes, so log 'x;y' is one call. Empty
  // snippets are skipped, which is why a rule made of blanks and a semicolon gives an empty list.
  const std::vector<Case> cases = {
      {"example.org#$#log hello; abort-on-property-read foo",
       {"example.org#%#//scriptlet('abp-log', 'hello')",
        "example.org#%#//scriptlet('abp-abort-on-property-read', 'foo')"}},
      {"example.org#@$#log hello", {"example.org#@%#//scriptlet('abp-log', 'hello')"}},
      {"example.org#$#log 'a b' \"c d\";;  ; log 'x;y'",
       {"example.org#%#//scriptlet('abp-log', 'a b', 'c d')",
        "example.org#%#//scriptlet('abp-log', 'x;y')"}},
      {"example.org#$#log it's", {"example.org#%#//scriptlet('abp-log', 'it\"s')"}},
      {"example.org#$# ; ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(TScriptletsUtils::convertScriptletToAdg(c.rule), c.converted);
  }
}

TEST(ScriptletConversionTest, KeepsOrDropsOtherRules) {
  struct Case {
    std::string rule;
    Strings converted;
  };
  // Dropping depends on syntax, not on the name: an unknown name in a well-formed call is kept,
  // while an unquoted parameter or a missing parenthesis gives an empty list. An empty line comes
  // back as one empty string, not as an empty list.
  const std::vector<Case> cases = {
      {"! comment ##+js(x)", {"! comment ##+js(x)"}},
      {"!example.org#$#log a", {"!example.org#$#log a"}},
      {"example.org#$#body { color: red }", {"example.org#$#body { color: red }"}},
      {"example.org#%#//scriptlet('log', 'a')", {"example.org#%#//scriptlet('log', 'a')"}},
      {"example.org#%#//scriptlet('no-such', 'a')", {"example.org#%#//scriptlet('no-such', 'a')"}},
      {"example.org#%#//scriptlet(log)", {}},
      {"example.org#@%#//scriptlet('log'", {}},
      {"example.org##.ad", {"example.org##.ad"}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(TScriptletsUtils::convertScriptletToAdg(c.rule), c.converted);
  }
}

TEST(ScriptletConversionTest, TellsValidScriptletRules) {
  struct Case {
    std::string rule;
    bool valid;
    bool invalidAdg;
  };
  // A rule with several snippets is valid only if each name is known, so one unknown name spoils
  // it. Exceptions may lack a name or hold plain script, and blocking forms of the same text are
  // not valid. The second flag reports broken ADG syntax alone: an unknown name or a comment
  // leaves both flags false.
  const std::vector<Case> cases = {
      {"example.org##+js(set-constant, foo, true)", true, false},
      {"example.org##+js(no-such-scriptlet)", false, false},
      {"example.org#$#log hello; abort-on-property-read foo", true, false},
      {"example.org#$#log hello; no-such foo", false, false},
      {"example.org#$#body { color: red }", false, false},
      {"example.org#%#//scriptlet('log', 'a')", true, false},
      {"example.org#%#//scriptlet(\"abp-log\", \"a\")", true, false},
      {"example.org#%#//scriptlet('Log', 'a')", false, false},
      {"example.org#%#//scriptlet('no-such', 'a')", false, false},
      {"example.org#%#//scriptlet(log)", false, true},
      {"example.org#%#//scriptlet ('log')", false, true},
      {"example.org#@%#//scriptlet()", true, false},
      {"example.org#%#//scriptlet()", false, false},
      {"example.org#@%#//scriptlet('')", true, false},
      {"example.org#@%#window.x = 1", true, false},
      {"example.org#%#window.x = 1", false, false},
      {"example.org#@#+js()", true, false},
      {"! example.org#%#//scriptlet(log)", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(TScriptletsUtils::isValidScriptletRule(c.rule), c.valid);
    EXPECT_EQ(TScriptletsUtils::isInvalidAdg(c.rule), c.invalidAdg);
  }
}

}  // namespace
}  // namespace veq
