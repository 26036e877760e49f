/*
 * Checks the rewriting of filter rules from other syntaxes into the one used here, mostly as
 * tables of a rule and its expected conversion. Convert returns a list because one rule can become
 * several, stay as it is, or vanish, in which case the list is empty. Rules that cannot be
 * converted faithfully make it throw, and a separate table pins those messages word for word.
 * ConvertOptions, which handles the options of a network rule, is also tested by itself.
 */
#include "engine/user/rule_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rules/rules_error.h"

namespace veq {
namespace {

using Strings = std::vector<std::string>;

struct Case {
  std::string rule;
  Strings converted;
};

void ExpectConversions(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(TRuleConverter::Convert(c.rule), c.converted);
  }
}

// A line starting with "# " or "####" becomes a "!" comment, but "#x" stays as it is. A blank line
// gives one empty string and not an empty list. In "/banner\d+$/" the "$" belongs to the regular
// expression and does not start any options.
TEST(RuleConverterTest, CommentsAndPlainRules) {
  ExpectConversions({
      {"! title", {"! title"}},
      {"", {""}},
      {"   ", {""}},
      {"# hosts comment", {"! # hosts comment"}},
      {"#### Section", {"! #### Section"}},
      {"#x", {"#x"}},
      {"  ||a.example^  ", {"||a.example^"}},
      {"b.example##.ad", {"b.example##.ad"}},
      {"0.0.0.0 ads.example", {"0.0.0.0 ads.example"}},
      {"/banner\\d+$/", {"/banner\\d+$/"}},
      // A "$" separator re-spells the options even when nothing was converted.
      {"||a.example^$script , third-party", {"||a.example^$script,third-party"}},
      {"||a.example^$domain=a.example|b.example", {"||a.example^$domain=a.example|b.example"}},
  });
}

// The separator tells what the result needs. ":style(...)" turns "##" into "#$#", or into "#$?#"
// when the selector has ":-abp-has" or the rule came with "#?#"; "@" is kept for exceptions.
// ":remove()" after "##" gives "#$?#" with a "remove: true" block, but after "#?#" it is left
// alone. A ":style" rule without a domain is also returned unchanged.
TEST(RuleConverterTest, UboCosmeticRules) {
  // ":matches-path(/page)" is cut out of the selector, wherever it stands, and moves to a
  // "[$path=...]" prefix. In a regular expression the backslashes are doubled and brackets and
  // commas escaped. Inside ":not(...)" the path becomes a negative lookahead, matching paths that
  // do not contain "/page". With its closing bracket missing the rule is returned as it was.
  ExpectConversions({
      {"example.org##.ad:style(color: red)", {"example.org#$#.ad { color: red }"}},
      {"example.org##.ad:-abp-has(.x):style(color: red)",
       {"example.org#$?#.ad:-abp-has(.x) { color: red }"}},
      {"example.org#@#.ad:style(color: red)", {"example.org#@$#.ad { color: red }"}},
      {"example.org#?#.ad:has(.x):style(color: red)",
       {"example.org#$?#.ad:has(.x) { color: red }"}},
      {"##.ad:style(color: red)", {"##.ad:style(color: red)"}},
      {"example.org##.ad:remove()", {"example.org#$?#.ad { remove: true; }"}},
      {"example.org#?#.ad:remove()", {"example.org#?#.ad:remove()"}},
      {"example.org##.ad:matches-path(/page)", {"[$path=/page]example.org##.ad"}},
      {"example.org##:matches-path(/page) .ad", {"[$path=/page]example.org##.ad"}},
      {"example.org##.ad:matches-path(/\\/page\\d/)", {"[$path=/\\\\/page\\\\d/]example.org##.ad"}},
      {"example.org##.ad:matches-path(/[a,b]/)", {"[$path=/\\[a\\,b\\]/]example.org##.ad"}},
      {"example.org##.ad:not(:matches-path(/page))",
       {"[$path=/^((?!\\/page).)*$/]example.org##.ad"}},
      {"example.org##.ad:matches-path(/page", {"example.org##.ad:matches-path(/page"}},
      {"example.org##a:after", {"example.org##a::after"}},
      {"example.org#@#a:before", {"example.org#@#a::before"}},
      {"example.org##a::after", {"example.org##a::after"}},
  });
}

// A declaration block after the selector is what marks these rules. The separator becomes "#$#",
// and gains a "?" when the block says "remove: true" or the selector has ":-abp-has"; a plain
// ":has" does not bring it. Braces nested in an "@media" block stay in place.
TEST(RuleConverterTest, AbpCssInjection) {
  ExpectConversions({
      {"example.org##body { background: none }", {"example.org#$#body { background: none }"}},
      {"example.org#@#.x { remove: true; }", {"example.org#@$?#.x { remove: true; }"}},
      {"example.org##.x:-abp-has(.y) { color: red }",
       {"example.org#$?#.x:-abp-has(.y) { color: red }"}},
      {"example.org##.x:has(.y) { color: red }", {"example.org#$#.x:has(.y) { color: red }"}},
      {"example.org##@media (max-width: 100px) { .x { color: red } }",
       {"example.org#$#@media (max-width: 100px) { .x { color: red } }"}},
      // Braces inside an attribute value are no declaration block.
      {"example.org##a[title=\"{x}\"]", {"example.org##a[title=\"{x}\"]"}},
  });
}

// "##^" becomes "$$" and "#@#^" becomes "$@$", while ":has-text" is renamed ":contains". A minimum
// length has no direct counterpart, so 100 turns into a lookahead for at least 100 characters; its
// "s" flag lets the dot match line breaks too. Brackets inside a regular expression argument do
// not end the argument.
TEST(RuleConverterTest, UboHtmlFilters) {
  ExpectConversions({
      {"example.org##^script:has-text(ads)", {"example.org$$script:contains(ads)"}},
      {"example.org#@#^script:has-text(ads)", {"example.org$@$script:contains(ads)"}},
      {"example.org##^div:min-text-length(100)",
       {"example.org$$div:contains(/^(?=.{100,262144}$).*/s)"}},
      {"example.org##^script[src]:has-text(/a(b)c/)",
       {"example.org$$script[src]:contains(/a(b)c/)"}},
  });
}

// A header rule becomes a network rule: the domain turns into the pattern "||example.org^", and
// without a domain only the option remains. The name is matched in lower case only, so
// "ResponseHeader(x)" is treated as an ordinary HTML selector and gets "$$".
TEST(RuleConverterTest, ResponseHeaderRules) {
  ExpectConversions({
      {"example.org##^responseheader(set-cookie)", {"||example.org^$removeheader=set-cookie"}},
      {"##^responseheader(set-cookie)", {"$removeheader=set-cookie"}},
      {"example.org#@#^responseheader(x)", {"@@||example.org^$removeheader=x"}},
      {"example.org##^ResponseHeader(x)", {"example.org$$ResponseHeader(x)"}},
      // A header written as a regular expression is left alone.
      {"example.org##^responseheader(/x-.+/)", {"example.org##^responseheader(/x-.+/)"}},
  });
}

// Short names are spelled out and negation is carried through: "1p" is "~third-party", so
// "~first-party" ends as plain "third-party". Options that end up identical are merged, as
// "3p,third-party" shows, but "removeparam=a", "removeparam=b" and "~removeparam=b" differ and all
// stay.
TEST(RuleConverterTest, NetworkOptions) {
  // One option can turn into two: "mp4" gives a redirect and "media", and "media" is not added
  // when it is already there. The policy from "inline-script" is joined with an existing "csp"
  // value by "; " into a single option. In "noop.js:5" the ":5" is dropped. Only exceptions may
  // have "redirect" without a value.
  ExpectConversions({
      {"||ads.example^$xhr,1p", {"||ads.example^$xmlhttprequest,~third-party"}},
      {"||ads.example^$~first-party", {"||ads.example^$third-party"}},
      {"||ads.example^$~3p", {"||ads.example^$~third-party"}},
      {"||ads.example^$3p,third-party", {"||ads.example^$third-party"}},
      {"||ads.example^$xhr,removeparam=a,removeparam=a,removeparam=b,~removeparam=b,removeparam",
       {"||ads.example^$xmlhttprequest,removeparam=a,removeparam=b,~removeparam=b,removeparam"}},
      {"||ads.example^$css,frame,doc", {"||ads.example^$stylesheet,subdocument,document"}},
      {"@@||ads.example^$ghide,ehide,shide",
       {"@@||ads.example^$generichide,elemhide,specifichide"}},
      {"||ads.example^$queryprune=utm", {"||ads.example^$removeparam=utm"}},
      {"||ads.example^$mp4", {"||ads.example^$redirect=noopmp4-1s,media"}},
      {"||ads.example^$media,mp4", {"||ads.example^$media,redirect=noopmp4-1s"}},
      {"||ads.example^$empty", {"||ads.example^$redirect=nooptext"}},
      {"||ads.example^$inline-script,csp=img-src 'none'",
       {"||ads.example^$csp=script-src 'self' 'unsafe-eval' http: https: data: blob: "
        "mediastream: filesystem:; img-src 'none'"}},
      {"||ads.example^$inline-font",
       {"||ads.example^$csp=font-src 'self' 'unsafe-eval' http: https: data: blob: mediastream: "
        "filesystem:"}},
      {"||ads.example^$redirect=noop.js:5", {"||ads.example^$redirect=noopjs"}},
      {"||ads.example^$script,redirect=noop.js", {"||ads.example^$script,redirect=noopjs"}},
      {"||ads.example^$redirect-rule=noop.txt", {"||ads.example^$redirect-rule=nooptext"}},
      {"||ads.example^$rewrite=abp-resource:blank-js", {"||ads.example^$redirect=noopjs"}},
      {"||ads.example^$redirect=noopjs", {"||ads.example^$redirect=noopjs"}},
      {"@@||ads.example^$redirect", {"@@||ads.example^$redirect"}},
      {"@@||ads.example^$rewrite", {"@@||ads.example^$redirect"}},
  });
}

// The name gets a prefix for the syntax it came from, and "+js" names also get ".js". A name that
// is not known leaves the rule unchanged. The ";" separates calls, so one rule with two calls
// becomes two rules.
TEST(RuleConverterTest, Scriptlets) {
  ExpectConversions({
      {"example.org##+js(set-constant, foo, true)",
       {"example.org#%#//scriptlet('ubo-set-constant.js', 'foo', 'true')"}},
      {"example.org##+js(no-such-scriptlet-here)", {"example.org##+js(no-such-scriptlet-here)"}},
      {"example.org#$#log hello; log bye",
       {"example.org#%#//scriptlet('abp-log', 'hello')",
        "example.org#%#//scriptlet('abp-log', 'bye')"}},
      {"example.org#%#//scriptlet('log')", {"example.org#%#//scriptlet('log')"}},
      // A stored call that does not parse is dropped.
      {"example.org#%#//scriptlet('log", {}},
  });
}

TEST(RuleConverterTest, RefusedRules) {
  struct Refusal {
    std::string rule;
    std::string error;
  };
  // Each message is compared in full. "-5" parses as an integer but is refused for its sign, so
  // its message differs from that for "ten". A selector of blanks counts as empty, and "
  // max-length" is recognised despite the blank before it.
  const std::vector<Refusal> cases = {
      {"||ads.example^$~redirect=noopjs", "Modifier 'redirect' cannot be negated"},
      {"||ads.example^$~rewrite=abp-resource:blank-js", "Modifier 'rewrite' cannot be negated"},
      {"||ads.example^$redirect", "No redirect resource specified for 'redirect' modifier"},
      {"||ads.example^$rewrite", "No redirect resource specified for 'rewrite' modifier"},
      {"||ads.example^$xhr=", "Modifier value cannot be empty"},
      {"||ads.example^$xhr,", "Modifier name cannot be empty"},
      {"||ads.example^$inline-script,csp", "$csp modifier value is missing"},
      {"example.org##^", "Selector list of HTML filtering rule must not be empty"},
      {"example.org##^  ", "Selector list of HTML filtering rule must not be empty"},
      {"example.org##^script:contains(ads)",
       "Invalid HTML filtering rule: Mixed AdGuard and uBlock syntax"},
      {"example.org##^script[tag-content=\"x\"]",
       "Invalid HTML filtering rule: Mixed AdGuard and uBlock syntax"},
      {"example.org##^div[ max-length=\"5\"]",
       "Invalid HTML filtering rule: Mixed AdGuard and uBlock syntax"},
      {"example.org##^script:has-text( )",
       "Special pseudo-class selector 'has-text' requires an argument"},
      {"example.org##^div:min-text-length(ten)",
       "Argument of special pseudo-class selector 'min-text-length' must be an integer, got 'ten'"},
      {"example.org##^div:min-text-length(-5)",
       "Argument of special pseudo-class selector 'min-text-length' must be a positive integer, "
       "got '-5'"},
      {"a.example,b.example##^responseheader(x)", "Multiple domains are not supported yet"},
      {",a.example##^responseheader(x)", "Value list cannot start with a separator"},
      {"a.example,##^responseheader(x)", "Value list cannot end with a separator"},
      {"~~a.example##^responseheader(x)",
       "Exception marker cannot be followed by another exception marker"},
      // Converting this would turn "everywhere but example.org" into "only example.org".
      {"~example.org##^responseheader(x)",
       "Negated domains are not supported in responseheader rules"},
      {"a ##^b", "Invalid UBO script rule: a ##^b"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(test::RulesErrorOf([&] { TRuleConverter::Convert(c.rule); }), c.error);
  }
}

TEST(RuleConverterTest, ConvertOptionsRewritesInPlace) {
  // An empty result means that the options were edited in place or needed no change; the caller
  // has to look at the list to tell which.
  Strings options = {"xhr", "~1p"};
  EXPECT_TRUE(TRuleConverter::ConvertOptions("||a.example^", options).empty());
  EXPECT_EQ(options, (Strings{"xmlhttprequest", "third-party"}));

  Strings unchanged = {"script", "domain=a.example"};
  EXPECT_TRUE(TRuleConverter::ConvertOptions("||a.example^", unchanged).empty());
  EXPECT_EQ(unchanged, (Strings{"script", "domain=a.example"}));

  // A non-empty result holds finished rules that replace the whole input. Two "mp4" options still
  // give one rule, with the redirect and "media" once each.
  Strings replaced = {"mp4", "mp4"};
  EXPECT_EQ(TRuleConverter::ConvertOptions("||a.example^", replaced),
            Strings{"||a.example^$redirect=noopmp4-1s,media"});
}

}  // namespace
}  // namespace veq
