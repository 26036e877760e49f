/*
 * Checks a cosmetic rule from its text to its use: the parsed type, content and domains, the
 * errors for broken texts, the match against a page request and the script for a frame. A
 * scriptlet rule builds its script from its name, its arguments and the frame URL, and keeps the
 * latest one. GetScript, GetScriptletData and Prepare all fill that one cache entry, and an empty
 * frame URL reads it. The tests on caching therefore depend on the order of their calls, and the
 * last one has many threads compete for the entry.
 */
#include "engine/cosmetic/cosmetic_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/scriptlets/scriptlet_library.h"
#include "engine/scriptlets/scriptlet_params.h"
#include "engine/scriptlets/scriptlets_utils.h"
#include "engine/user/rule_converter.h"
#include "foundation/exceptions.h"
#include "rules/url/request.h"

namespace veq {
namespace {

using Strings = std::vector<std::string>;
using Type = TCosmeticRuleType;

// The message a rule text raises; empty when it parses.
std::string ParseError(const std::string& text) {
  try {
    // All parsing happens in the constructor, so building the rule is enough to raise any fault in
    // its text.
    TCosmeticRule rule(text, -1, -1);
  } catch (const VeqRulesException& e) {
    return e.what();
  }
  return {};
}

// What the page script of a scriptlet rule is for a frame, built through the library.
std::string ExpectedScript(const std::string& ruleText, const std::string& name,
                           const Strings& args, const std::string& frameUrl) {
  // This way round takes no TCosmeticRule and so none of its cache, which gives the tests a script
  // to compare with that the rule did not make itself.
  IScriptletWrapPtr scriptlet;
  std::string params;
  // An ASSERT would not compile here, as it returns without a value and this function returns a
  // string.
  EXPECT_TRUE(TScriptletsUtils::GetScriptlet(name, args, frameUrl, ruleText, scriptlet, params));
  // A failed look-up gives an empty script, so the caller's comparison fails instead of the test
  // crashing on a null pointer.
  return scriptlet ? scriptlet->ApplyParams(params) : std::string();
}

TEST(CosmeticRuleTest, ParsesRules) {
  struct Case {
    std::string text;
    Type type;
    bool generic;
    bool allowlist;
    bool extendedCss;
    std::string content;
    Strings permitted;
    Strings restricted;
  };
  // Generic means no permitted domain, so "~example.org##.ad" is generic although it has a
  // restricted one. Extended CSS follows from the marker or from the content: ":contains(x)" or
  // "remove: true" is enough without a "?" marker. The content comes out in a uniform layout, for
  // instance "body{margin:0}" as "body { margin:0 }", and scriptlet arguments are parted by ", "
  // but keep the quotes they were written with.
  const std::vector<Case> cases = {
      {"example.org##.ad", Type::ctElementHiding, false, false, false, ".ad", {"example.org"}, {}},
      {"~example.org##.ad", Type::ctElementHiding, true, false, false, ".ad", {}, {"example.org"}},
      {"##.ad", Type::ctElementHiding, true, false, false, ".ad", {}, {}},
      {"a.example,~b.a.example##div > .ad",
       Type::ctElementHiding,
       false,
       false,
       false,
       "div > .ad",
       {"a.example"},
       {"b.a.example"}},
      {"[$path=/page]example.org##.ad",
       Type::ctElementHiding,
       false,
       false,
       false,
       ".ad",
       {"example.org"},
       {}},
      {"example.org#@#.ad", Type::ctElementHiding, false, true, false, ".ad", {"example.org"}, {}},
      {"example.org#?#.ad:has(.x)",
       Type::ctElementHiding,
       false,
       false,
       true,
       ".ad:has(.x)",
       {"example.org"},
       {}},
      {"#@?#.ad", Type::ctElementHiding, true, true, true, ".ad", {}, {}},
      // The selector alone can ask for extended CSS.
      {"##.ad:contains(x)", Type::ctElementHiding, true, false, true, ".ad:contains(x)", {}, {}},
      {"example.org#$#body { margin: 0 }",
       Type::ctCss,
       false,
       false,
       false,
       "body { margin: 0 }",
       {"example.org"},
       {}},
      {"example.org#$#body{margin:0}",
       Type::ctCss,
       false,
       false,
       false,
       "body { margin:0 }",
       {"example.org"},
       {}},
      {"example.org#$#.a { remove: true }",
       Type::ctCss,
       false,
       false,
       true,
       ".a { remove: true; }",
       {"example.org"},
       {}},
      {"#@$?#@media (max-width:10px){.a:contains(x){color:red}}",
       Type::ctCss,
       true,
       true,
       true,
       "@media (max-width:10px) { .a:contains(x) { color:red } }",
       {},
       {}},
      {"example.org#%#//scriptlet('abort-on-property-read', 'x')",
       Type::ctScriptlet,
       false,
       false,
       false,
       "//scriptlet('abort-on-property-read', 'x')",
       {"example.org"},
       {}},
      {"example.org#%#//scriptlet( \"set-constant\" ,\"a\",  \"b\" )",
       Type::ctScriptlet,
       false,
       false,
       false,
       "//scriptlet(\"set-constant\", \"a\", \"b\")",
       {"example.org"},
       {}},
      {"example.org#@%#//scriptlet()",
       Type::ctScriptlet,
       false,
       true,
       false,
       "//scriptlet()",
       {"example.org"},
       {}},
      // A scriptlet call makes a scriptlet rule whatever the marker.
      {"example.org##//scriptlet('log')",
       Type::ctScriptlet,
       false,
       false,
       false,
       "//scriptlet('log')",
       {"example.org"},
       {}},
      {"example.org#%#window.x = 1;",
       Type::ctJs,
       false,
       false,
       false,
       "window.x = 1;",
       {"example.org"},
       {}},
      {"example.org#%#var u = ' //x';",
       Type::ctJs,
       false,
       false,
       false,
       "var u = ' //x';",
       {"example.org"},
       {}},
      {"example.org$$script[data-src=\"ad\"]",
       Type::ctHtml,
       false,
       false,
       false,
       "script[data-src=\"ad\"]",
       {"example.org"},
       {}},
      {"example.org$@$div", Type::ctHtml, false, true, false, "div", {"example.org"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Rule texts pass through the converter before they are parsed, so the expected content is the
    // result of both steps.
    const std::vector<std::string> lines = TRuleConverter::Convert(c.text);
    // The converter answers a list of lines; without exactly one, lines[0] would be missing or
    // only part of the answer.
    ASSERT_EQ(lines.size(), 1u);
    const TCosmeticRule rule(lines[0], -1, -1);
    EXPECT_EQ(rule.GetType(), c.type);
    EXPECT_EQ(rule.IsScriptlet(), c.type == Type::ctScriptlet);
    EXPECT_EQ(rule.IsGeneric(), c.generic);
    EXPECT_EQ(rule.IsAllowlist(), c.allowlist);
    EXPECT_EQ(rule.IsExtendedCss(), c.extendedCss);
    EXPECT_EQ(rule.GetContent(), c.content);
    EXPECT_EQ(rule.GetPermittedDomains(), c.permitted);
    EXPECT_EQ(rule.GetRestrictedDomains(), c.restricted);
  }
}

TEST(CosmeticRuleTest, ScriptletParams) {
  struct Case {
    std::string text;
    // Without a value for a scriptlet call that has no name, and likewise for a rule that is no
    // scriptlet at all.
    std::optional<std::string> name;
    Strings args;
  };
  // Arguments lose their quotes and escapes here, unlike in the rule's content: 'it\'s' becomes
  // it's. An empty argument is kept as an empty string, since its place in the list carries
  // meaning.
  const std::vector<Case> cases = {
      {"example.org#%#//scriptlet('abort-on-property-read', 'x')", "abort-on-property-read", {"x"}},
      {"example.org#%#//scriptlet('set-constant', 'it\\'s', '')", "set-constant", {"it's", ""}},
      {"example.org#%#//scriptlet(\"log\")", "log", {}},
      {"example.org#@%#//scriptlet()", std::nullopt, {}},
      {"example.org##.ad", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The rule is a temporary that ends with this statement, so the params have to stay valid
    // without it.
    const IScriptletParamsPtr params = TCosmeticRule(c.text, -1, -1).GetScriptletParams();
    // A rule that is no scriptlet answers empty params as well, not a null pointer.
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->GetName(), c.name);
    EXPECT_EQ(params->GetArgs(), c.args);
  }
}

TEST(CosmeticRuleTest, RejectsBrokenRules) {
  struct Case {
    std::string text;
    std::string error;
  };
  // These texts go to the rule directly, without the converter. The marker decides which fault is
  // reported for similar content: after "#$#" an empty block gives "Declaration list is empty",
  // after "#@$?#" the body is called not valid for the separator. Scriptlet names are
  // case-sensitive, so 'Log' is unknown although 'log' exists.
  const std::vector<Case> cases = {
      {"||example.org##.ad", "Element hiding rule shouldn't start with \"||\""},
      {"example.org##", "Rule content is empty"},
      {"example.org#@#  ", "Rule content is empty"},
      {"example.org##.ad {", "Curly brackets are not allowed in selector lists"},
      {"example.org##.ad:foo()", "Unsupported pseudo-class: ':foo'"},
      {"example.org#$#abort-on-property-read foo",
       "Parsing 'AdblockPlus' syntax is disabled, but the rule uses it"},
      {"example.org#@$#abort-on-property-read foo",
       "Parsing 'AdblockPlus' syntax is disabled, but the rule uses it"},
      {"example.org#$?#abort-on-property-read foo",
       "Body 'abort-on-property-read foo' is not valid for the '#$?#' cosmetic rule separator"},
      {"example.org#@$?#.a {}",
       "Body '.a {}' is not valid for the '#@$?#' cosmetic rule separator"},
      {"example.org#$#{ color: red }",
       "Parsing 'AdblockPlus' syntax is disabled, but the rule uses it"},
      {"example.org#$#.a { }", "Declaration list is empty"},
      {"example.org#$#@media { .a { color: red } }", "Media query list is empty"},
      {"example.org#$#.a { remove: false }",
       "Expected '<ident-token>' with value 'true', but got 'false'"},
      {"example.org#$#.a { background: url(x.png) }", "Using 'url()' is not allowed"},
      {"example.org#%#//scriptlet('no-such-name')", "'no-such-name' is not a known scriptlet name"},
      {"example.org#%#//scriptlet('Log')", "'Log' is not a known scriptlet name"},
      {"example.org#%#//scriptlet(log)", "Invalid ADG scriptlet call, expected quote, got 'l'"},
      {"example.org#%#//scriptlet", "Invalid ADG scriptlet call, no opening parentheses '(' found"},
      {"example.org#%#//scriptlet('log'",
       "Invalid ADG scriptlet call, no closing parentheses ')' found"},
      {"example.org#%#var a = 1; // note", "Cosmetic rule should not contain comments"},
      {"example.org#%#/* x */a()", "Cosmetic rule should not contain comments"},
      {"example.org$$div /* x */", "Cosmetic rule should not contain comments"},
      // Content faults come before pattern faults.
      {"[$foo=1]example.org##.ad {", "Curly brackets are not allowed in selector lists"},
      {"[$foo=1]example.org##.ad", "'$foo' modifier is not supported"},
      {"a.example,,b.example##.ad", "Empty value specified in the list"},
      {"example.org", "Not a cosmetic rule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseError(c.text), c.error);
  }
}

TEST(CosmeticRuleTest, KeepsTextOnlyOutsideLists) {
  struct Case {
    int listId;
    int ruleIndex;
    std::string text;
  };
  // The text is dropped only when both numbers are given, as with 5 and 120. If either is -1 the
  // rule keeps its text.
  const std::vector<Case> cases = {
      {5, 120, ""}, {-1, 120, "example.org##.ad"}, {5, -1, "example.org##.ad"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.listId << " " << c.ruleIndex);
    const TCosmeticRule rule("example.org##.ad", c.listId, c.ruleIndex);
    EXPECT_EQ(rule.GetText(), c.text);
    EXPECT_EQ(rule.GetFilterListId(), c.listId);
    EXPECT_EQ(rule.GetRuleIndex(), c.ruleIndex);
  }
}

TEST(CosmeticRuleTest, MatchesPages) {
  struct Case {
    std::string rule;
    std::string url;
    bool matches;
  };
  // A domain covers its subdomains, but only at a dot: "sub.example.org" matches and
  // "notexample.org" does not. A restricted domain wins over a permitted one that covers it.
  // "example.*" takes endings of several parts, such as "co.uk". A path and a domain must both
  // fit; the path ignores case and matches longer addresses too unless "|" ends it, so "/page|"
  // refuses "/page2". A rule without domains even matches an empty URL.
  const std::vector<Case> cases = {
      {"##.ad", "https://any.example/", true},
      {"##.ad", "", true},
      {"example.org##.ad", "https://example.org/", true},
      {"example.org##.ad", "https://sub.example.org/x", true},
      {"example.org##.ad", "https://EXAMPLE.org/", true},
      {"example.org##.ad", "https://example.com/", false},
      {"example.org##.ad", "https://notexample.org/", false},
      {"~example.org##.ad", "https://example.org/", false},
      {"~example.org##.ad", "https://sub.example.org/", false},
      {"~example.org##.ad", "https://example.com/", true},
      {"example.org,~sub.example.org##.ad", "https://sub.example.org/", false},
      {"example.org,~sub.example.org##.ad", "https://a.example.org/", true},
      {"example.*##.ad", "https://example.de/", true},
      {"example.*##.ad", "https://www.example.co.uk/", true},
      {"example.*##.ad", "https://examples.de/", false},
      {"/^ex[a-z]+\\.org$/##.ad", "https://exbmple.org/", true},
      {"[$path=/page]example.org##.ad", "https://example.org/page", true},
      {"[$path=/page]example.org##.ad", "https://example.org/PAGE?x=1", true},
      {"[$path=/page]example.org##.ad", "https://example.org/other", false},
      {"[$path=/page]example.org##.ad", "https://example.com/page", false},
      {"[$path=/page]example.org##.ad", "https://example.org", false},
      {"[$path=/page|]##.ad", "https://any.example/page", true},
      {"[$path=/page|]##.ad", "https://any.example/page2", false},
      {"[$path=/\\/[a-z]+\\.html/]##.ad", "https://any.example/x/index.html", true},
      {"[$url=||example.org^]##.ad", "https://example.org/x", true},
      {"[$url=||example.org^]##.ad", "https://example.com/x", false},
      {"[$domain=a.example|b.example]##.ad", "https://b.example/", true},
      {"[$domain=a.example|b.example]##.ad", "https://c.example/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule + " " + c.url);
    const TCosmeticRule rule(c.rule, -1, -1);
    // Only the URL differs between the cases; the other arguments are the same throughout.
    const TRequest request(c.url, "", TRequestType::Document, "", THTTPMethod::GET);
    EXPECT_EQ(rule.Match(request), c.matches);
  }
}

// A hiding rule keeps no script of its own, yet answers the same as a script rule does.
TEST(CosmeticRuleTest, ScriptRulesAnswerTheirContent) {
  const struct {
    std::string_view text;
    std::string_view script;
  } cases[] = {{"example.org#%#window.x = 1;", "window.x = 1;"}, {"example.org##.ad", ".ad"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TCosmeticRule rule(c.text, -1, -1);
    // The content does not depend on the frame, so two different URLs and an empty one must give
    // the same script.
    EXPECT_EQ(rule.GetScript("https://a.example/"), c.script);
    EXPECT_EQ(rule.GetScript("https://b.example/"), c.script);
    EXPECT_EQ(rule.GetScript(""), c.script);
    // Prepare has nothing to build for a rule that is no scriptlet, so there is no scriptlet data
    // even after it.
    rule.Prepare("https://a.example/");
    EXPECT_FALSE(rule.GetScriptletData("https://a.example/").has_value());
  }
}

TEST(CosmeticRuleTest, ScriptletScriptIsCachedPerFrame) {
  const std::string text = "example.org#%#//scriptlet('log', 'a')";
  // A rule from a list keeps no text, but its script still names the whole rule.
  const TCosmeticRule rule(text, 5, 120);
  const std::string first = "https://example.org/one";
  const std::string second = "https://example.org/two";

  // The first call builds the script for this frame and leaves it in the cache for the calls
  // below.
  const std::string script = rule.GetScript(first);
  EXPECT_EQ(script, ExpectedScript(text, "log", {"a"}, first));
  // The frame URL is written into the script itself. The scripts of two frames therefore differ,
  // and one must never be handed out for the other.
  EXPECT_NE(script.find("\"domainName\":\"https://example.org/one\""), std::string::npos);
  EXPECT_EQ(rule.GetScript(""), script);
  EXPECT_EQ(rule.GetScript(first), script);

  // An empty frame URL answers the cached entry whatever its frame, here the one that GetScript
  // built.
  const std::optional<TScriptletData> data = rule.GetScriptletData("");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->FrameUrl, first);
  // The data refers to the library's own scriptlet, so the rule brings no scriptlet of its own.
  EXPECT_EQ(data->Scriptlet, TScriptletLibrary::Builtin().Find("log"));
  EXPECT_EQ(data->Scriptlet->ApplyParams(data->Params), script);

  // Another frame replaces the entry: after this call an empty URL answers the second frame, no
  // longer the first.
  EXPECT_EQ(rule.GetScript(second), ExpectedScript(text, "log", {"a"}, second));
  const std::optional<TScriptletData> rebuilt = rule.GetScriptletData("");
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ(rebuilt->FrameUrl, second);

  // GetScriptletData fills the cache just as GetScript does, so GetScript with an empty URL then
  // gives the script of this third frame.
  const std::optional<TScriptletData> third = rule.GetScriptletData("https://c.example/");
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->FrameUrl, "https://c.example/");
  EXPECT_EQ(rule.GetScript(""), ExpectedScript(text, "log", {"a"}, "https://c.example/"));
}

TEST(CosmeticRuleTest, ControlCharactersReachAScriptletsScriptEscaped) {
  // Control characters in a list line's arguments, or in the page address, would end a string or
  // a line of the page script if they were pasted into it raw.
  struct Case {
    std::string text;
    std::string frameUrl;
  };
  // The control characters come in by three ways: a quoted argument, the +js(...) form and the
  // frame URL. The first two use octal escapes because those end after three digits: "\001b" is
  // the character 1 and a "b", while "\x01b" would be read as the single character 0x1b.
  const std::vector<Case> cases = {
      {"example.org#%#//scriptlet('log', 'a\001b\037\013\rc')", "https://example.org/"},
      {"example.org##+js(set-constant, a\001b\037\013\rc, true)", "https://example.org/"},
      {"example.org#%#//scriptlet('log', 'a')", "https://example.org/\x01\x1f\x0b\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> lines = TRuleConverter::Convert(c.text);
    ASSERT_EQ(lines.size(), 1u);
    const TCosmeticRule rule(lines[0], -1, -1);
    const std::string script = rule.GetScript(c.frameUrl);
    // An empty script holds no control characters either and would pass the loop below without
    // proving anything.
    ASSERT_FALSE(script.empty());
    for (const char control : {'\x01', '\x1f', '\x0b', '\r'}) {
      EXPECT_EQ(script.find(control), std::string::npos) << int{control};
    }
    // The characters must be escaped, not dropped. The escaped form is checked for two of the
    // four; for the others it is enough that the raw character is gone.
    EXPECT_NE(script.find("\\u0001"), std::string::npos);
    EXPECT_NE(script.find("\\u001f"), std::string::npos);
  }
}

TEST(CosmeticRuleTest, ScriptletWithoutNameHasNoScript) {
  const TCosmeticRule rule("example.org#@%#//scriptlet()", -1, -1);
  EXPECT_EQ(rule.GetScript("https://example.org/"), "");
  EXPECT_FALSE(rule.GetScriptletData("https://example.org/").has_value());
  // Prepare must leave nothing behind for a scriptlet without a name, so the script stays empty
  // afterwards.
  rule.Prepare("https://example.org/");
  EXPECT_EQ(rule.GetScript(""), "");
}

TEST(CosmeticRuleTest, PrepareFillsTheCache) {
  const std::string text = "#%#//scriptlet('set-constant', 'x', 'true')";
  // With nothing cached, an empty frame URL builds the script for an empty domain name.
  const std::optional<TScriptletData> unnamed = TCosmeticRule(text, -1, -1).GetScriptletData("");
  ASSERT_TRUE(unnamed.has_value());
  EXPECT_EQ(unnamed->FrameUrl, "");

  // The cache belongs to the single rule, so a new rule starts with nothing cached.
  const TCosmeticRule rule(text, -1, -1);
  rule.Prepare("https://p.example/");
  const std::optional<TScriptletData> data = rule.GetScriptletData("");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->FrameUrl, "https://p.example/");
  EXPECT_EQ(rule.GetScript(""),
            ExpectedScript(text, "set-constant", {"x", "true"}, "https://p.example/"));
}

// Many threads ask one shared rule for the scripts of different frames; each must get the
// script of its own frame, never one another thread cached in between.
TEST(CosmeticRuleTest, ConcurrentGetScriptAnswersTheCallersFrame) {
  const std::string text = "example.org#%#//scriptlet('log', 'a')";
  // With list 1 and index 7 the rule keeps no text of its own, the same as a rule loaded from a
  // filter list.
  const auto rule = std::make_shared<const TCosmeticRule>(text, 1, 7);
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::vector<std::string> urls;
  std::vector<std::string> expected;
  // URLs and expected scripts are complete before a thread starts, so the threads only read them
  // and need no lock. Each frame has its own URL and with it a script unlike the others.
  for (int i = 0; i < kThreads; ++i) {
    urls.push_back("https://example.org/frame" + std::to_string(i));
    expected.push_back(ExpectedScript(text, "log", {"a"}, urls.back()));
  }
  // One counter for each thread, sized beforehand. Different elements of a vector of int may be
  // written at the same time, so the counters need neither a lock nor atomics.
  std::vector<int> failures(kThreads, 0);
  {
    // A std::jthread joins when it is destroyed. The end of this block therefore waits for all
    // threads, and only then are the counters read and the captured variables free to go.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is captured by value because the loop moves on while the thread starts; by
      // reference, threads would see a changing index.
      threads.emplace_back([&, i] {
        for (int round = 0; round < kRounds; ++round) {
          // While this thread asks for its own frame, the others keep replacing the one cached
          // entry. An answer read back from the cache without checking its frame would show up
          // here.
          if (rule->GetScript(urls[i]) != expected[i]) ++failures[i];
          const std::optional<TScriptletData> data = rule->GetScriptletData(urls[i]);
          // URL, scriptlet and params must come from one entry. If they were mixed from two, the
          // URL or the resulting script would not fit this frame.
          if (!data || data->FrameUrl != urls[i] ||
              data->Scriptlet->ApplyParams(data->Params) != expected[i]) {
            ++failures[i];
          }
          // An empty frame URL takes whichever complete entry is cached.
          const std::string any = rule->GetScript("");
          // Which frame the answer belongs to is open, but it must equal one of the eight expected
          // scripts as a whole. It cannot be empty, as this thread has filled the cache before.
          if (std::find(expected.begin(), expected.end(), any) == expected.end()) ++failures[i];
        }
      });
    }
  }
  // A thread can count up to three failures in each round, 900 in all; the message names the frame
  // concerned.
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[i], 0) << urls[i];
}

}  // namespace
}  // namespace veq
