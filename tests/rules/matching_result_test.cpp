/*
 * Checks how the rules that matched a request are reduced to an outcome: the one rule that decides
 * it, and a list of rules for each modifier. Rule and Rules build rules from filter text,
 * TMatchingResult takes them with an optional rule for the page, and TextOf and TextsOf turn the
 * answers back into text for comparison. The first test also runs the matching against a request;
 * the others hand their rules over as if they had matched. List order matters, because it settles
 * ties between equal priorities.
 */
#include "rules/matching_result.h"

#include <gtest/gtest.h>

#include "rules/modifiers/header_modifier.h"
#include "rules/network_rule.h"
#include "rules/url/request.h"

namespace veq {
namespace {

using enum TRequestType;

// The list id defaults to an ordinary list; the cookie test passes -1 to mark the system's own
// rules.
INetworkRulePtr Rule(std::string_view text, int filterListId = 1) {
  return std::make_shared<const TNetworkRule>(text, filterListId, 0);
}

// Keeps the order of the texts, which the results depend on.
TNetworkRules Rules(std::initializer_list<std::string_view> texts) {
  TNetworkRules rules;
  for (const std::string_view text : texts) rules.push_back(Rule(text));
  return rules;
}

// A null rule becomes "(none)", so an absent answer shows up as a readable mismatch instead of a
// null dereference.
std::string TextOf(const INetworkRulePtr& rule) { return rule ? rule->GetText() : "(none)"; }

std::vector<std::string> TextsOf(const TNetworkRules& rules) {
  std::vector<std::string> texts;
  for (const INetworkRulePtr& rule : rules) texts.push_back(TextOf(rule));
  return texts;
}

using Texts = std::vector<std::string>;

// The rules that match the request, in list order, decide it.
TEST(MatchingResultTest, DecidingRuleOfARequest) {
  // The rows build up a ranking: an important allowlist rule, then an important block, then an
  // allowlist rule, then a block. A redirect ranks above a plain block but below an important one.
  // A redirect-rule needs a block beside it to act, and a $replace rule lets the request through
  // even beside a block, so no rule decides. A badfilter rule with a domain cancels the rule
  // without one, but one with a different type mask cancels nothing.
  const struct {
    const char* name;
    std::vector<std::string_view> rules;
    const char* url;
    const char* source;
    TRequestType type;
    // Null when no rule applies to the page as a whole.
    const char* documentRule;
    const char* expected;
  } cases[] = {
      {"block",
       {"||ads.example^"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "||ads.example^"},
      {"allowlist wins",
       {"||ads.example^", "@@||ads.example/a.js"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "@@||ads.example/a.js"},
      {"important beats allowlist",
       {"||ads.example^$important", "@@||ads.example^"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "||ads.example^$important"},
      {"important allowlist beats important",
       {"||ads.example^$important", "@@||ads.example^$important"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "@@||ads.example^$important"},
      {"equal priorities: the first",
       {"||ads.example^", "/a.js"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "||ads.example^"},
      {"equal priorities: the first, reversed",
       {"/a.js", "||ads.example^"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "/a.js"},
      {"badfilter pair",
       {"||ads.example^", "||ads.example^$badfilter"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "(none)"},
      {"badfilter with a domain cancels the rule without",
       {"||ads.example^", "||ads.example^$domain=page.example,badfilter"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "(none)"},
      {"badfilter does not cancel another type mask",
       {"||ads.example^$script", "||ads.example^$badfilter"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "||ads.example^$script"},
      {"third-party request",
       {"||ads.example^$third-party", "||ads.example^$~third-party,script"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "||ads.example^$third-party"},
      {"first-party request",
       {"||ads.example^$third-party", "||ads.example^$~third-party,script"},
       "https://ads.example/a.js",
       "https://www.ads.example/",
       Script,
       nullptr,
       "||ads.example^$~third-party,script"},
      {"negated domain",
       {"||ads.example^$domain=page.example|~sub.page.example"},
       "https://ads.example/a.js",
       "https://sub.page.example/",
       Script,
       nullptr,
       "(none)"},
      {"wildcard domain",
       {"||ads.example^$domain=page.*"},
       "https://ads.example/a.js",
       "https://page.co.uk/",
       Script,
       nullptr,
       "||ads.example^$domain=page.*"},
      {"request type",
       {"||ads.example^$image", "||ads.example^$~script"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "(none)"},
      {"method",
       {"||ads.example^$method=post"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "(none)"},
      {"redirect beats a plain block",
       {"||ads.example^", "||ads.example^$redirect=noopjs"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "||ads.example^$redirect=noopjs"},
      {"an important block beats a redirect",
       {"||ads.example^$redirect=noopjs", "||ads.example^$important"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "||ads.example^$important"},
      {"redirect-rule alone does nothing",
       {"||ads.example^$redirect-rule=noopjs"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "(none)"},
      {"redirect-rule with a block",
       {"||ads.example^$redirect-rule=noopjs", "||ads.example^"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "||ads.example^$redirect-rule=noopjs"},
      {"redirect cancelled by a valueless allowlist rule",
       {"||ads.example^$redirect=noopjs", "@@||ads.example^$redirect", "||ads.example^"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "||ads.example^"},
      {"redirect-rule with an allowlisted block",
       {"||ads.example^$redirect-rule=noopjs", "||ads.example^", "@@||ads.example^"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "@@||ads.example^"},
      {"document rule allows the page's requests",
       {"||ads.example^"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       "@@||page.example^$document",
       "@@||page.example^$document"},
      {"important block beats the document rule",
       {"||ads.example^$important"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       "@@||page.example^$document",
       "||ads.example^$important"},
      {"genericblock skips generic rules",
       {"||ads.example^"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       "@@||page.example^$genericblock",
       "@@||page.example^$genericblock"},
      {"genericblock keeps domain rules",
       {"||ads.example^$domain=page.example"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       "@@||page.example^$genericblock",
       "||ads.example^$domain=page.example"},
      {"frame rule",
       {"||frame.example^$subdocument", "@@||frame.example^$subdocument"},
       "https://frame.example/f.html",
       "https://page.example/",
       SubDocument,
       nullptr,
       "@@||frame.example^$subdocument"},
      {"replace rules keep the request",
       {"||ads.example^$replace=/a/b/", "||ads.example^"},
       "https://ads.example/a.js",
       "https://page.example/",
       Script,
       nullptr,
       "(none)"},
      {"elemhide beside a document block",
       {"||page.example^$document", "@@||page.example^$elemhide"},
       "https://page.example/",
       "",
       Document,
       nullptr,
       "||page.example^$document"},
      {"elemhide alone",
       {"||page.example^$script", "@@||page.example^$elemhide"},
       "https://page.example/",
       "",
       Document,
       nullptr,
       "@@||page.example^$elemhide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The method is GET in each row, so a rule with $method=post can never match here.
    const TRequest request(c.url, c.source, c.type, "", THTTPMethod::GET);
    TNetworkRules matched;
    for (const std::string_view text : c.rules) {
      INetworkRulePtr rule = Rule(text);
      // Rules that do not match are left out, so "(none)" can come from an empty list, as in the
      // request type row, where neither rule accepts a script. A badfilter rule must match the
      // request too, or it would not reach the result and could cancel nothing.
      if (rule->Match(request, true)) matched.push_back(std::move(rule));
    }
    // The page's rule is passed on without a match of its own, so a row has to name one that fits
    // its source.
    const TMatchingResult result(matched, c.documentRule ? Rule(c.documentRule) : nullptr);
    EXPECT_EQ(TextOf(result.GetBasicResult()), c.expected);
  }
}

TEST(MatchingResultTest, EmptyResult) {
  // No matched rules and no page rule is a valid state: rule getters give null, list getters give
  // empty lists, and the flags are false.
  const TMatchingResult result({}, nullptr);
  EXPECT_EQ(result.GetBasicResult(), nullptr);
  EXPECT_EQ(result.GetDocumentBlockingResult(), nullptr);
  EXPECT_EQ(result.GetStealthRule(""), nullptr);
  // Four bits set, which means that no cosmetic feature is switched off.
  EXPECT_EQ(result.GetCosmeticOption(), 15);
  EXPECT_TRUE(result.GetReplaceRules().empty());
  EXPECT_TRUE(result.GetJSONPruneRules().empty());
  EXPECT_TRUE(result.GetXmlPruneRules().empty());
  EXPECT_TRUE(result.GetHlsRules().empty());
  EXPECT_FALSE(result.HasHlsBlockingRules());
  EXPECT_TRUE(result.GetCspRules().empty());
  EXPECT_TRUE(result.GetPermissionsRules().empty());
  EXPECT_EQ(result.GetReferrerPolicyRule(), nullptr);
  EXPECT_TRUE(result.GetCookieRules().empty());
  EXPECT_TRUE(result.GetRemoveParamRules().empty());
  EXPECT_TRUE(result.GetRemoveHeaderRules().empty());
  EXPECT_TRUE(result.GetUrlTransformRules().empty());
  EXPECT_EQ(result.GetResponseHeadersResult({{"x-ad", "1"}}), nullptr);
  EXPECT_FALSE(result.HasResponseHeaderRules());
}

TEST(MatchingResultTest, RemoveBadfilteredRules) {
  // The badfilter rule and the rule it cancels both disappear, whichever comes first in the list.
  // The $script rule for a.example stays, as does the order of the rest.
  EXPECT_EQ(TextsOf(RemoveBadfilteredRules(
                Rules({"||a.example^", "||b.example^$badfilter", "||b.example^", "||c.example^",
                       "||a.example^$script"}))),
            (Texts{"||a.example^", "||c.example^", "||a.example^$script"}));
  // With no badfilter rule the result equals the input; the comparison is by pointer, so these are
  // the same rule objects in the same order.
  const TNetworkRules plain = Rules({"||a.example^", "@@||a.example^"});
  EXPECT_EQ(RemoveBadfilteredRules(plain), plain);
}

TEST(MatchingResultTest, CosmeticOption) {
  // An allowlist rule clears bits from 15: generichide clears 1, specifichide 2, jsinject 4 and
  // content 8. Since elemhide clears both 1 and 2 it gives 12, and a document rule clears all
  // four. A plain allowlist rule or a block leaves the value at 15.
  const struct {
    std::vector<std::string_view> rules;
    const char* documentRule;
    TCosmeticOptions expected;
  } cases[] = {
      {{"@@||example.org^$elemhide"}, nullptr, 12},
      {{"@@||example.org^$generichide"}, nullptr, 14},
      {{"@@||example.org^$specifichide"}, nullptr, 13},
      {{"@@||example.org^$jsinject"}, nullptr, 11},
      {{"@@||example.org^$content"}, nullptr, 7},
      {{}, "@@||example.org^$document", 0},
      {{"||example.org^"}, nullptr, 15},
      {{"@@||example.org^"}, nullptr, 15},
      // The higher-priority of the matched rule and the document rule counts.
      {{"@@||example.org^$generichide,important"}, "@@||example.org^$document", 14},
  };
  for (const auto& c : cases) {
    // The row without matched rules is named by its page rule, because c.rules[0] would read past
    // the end of an empty list.
    SCOPED_TRACE(c.rules.empty() ? std::string(c.documentRule) : std::string(c.rules[0]));
    TNetworkRules rules;
    for (const std::string_view text : c.rules) rules.push_back(Rule(text));
    const TMatchingResult result(rules, c.documentRule ? Rule(c.documentRule) : nullptr);
    EXPECT_EQ(result.GetCosmeticOption(), c.expected);
  }
}

// The answer is a blocking rule that carries $document itself: a plain block for the same host
// gives null, and so does an allowlist rule with $document.
TEST(MatchingResultTest, DocumentBlockingResult) {
  EXPECT_EQ(
      TextOf(
          TMatchingResult(Rules({"||x.example^$document"}), nullptr).GetDocumentBlockingResult()),
      "||x.example^$document");
  EXPECT_EQ(TMatchingResult(Rules({"||x.example^"}), nullptr).GetDocumentBlockingResult(), nullptr);
  EXPECT_EQ(
      TMatchingResult(Rules({"@@||x.example^$document"}), nullptr).GetDocumentBlockingResult(),
      nullptr);
}

// Rules are grouped by policy text, and each text yields one winner: the higher priority, or the
// first in the list when equal. The winners keep the order in which their texts first appear. An
// allowlist rule that wins is itself in the list, so whoever reads the list has to tell it from a
// policy to apply. An allowlist rule without a value outranks even an important block and becomes
// the sole entry.
TEST(MatchingResultTest, CspRules) {
  const struct {
    const char* name;
    std::vector<std::string_view> rules;
    Texts expected;
  } cases[] = {
      {"a valueless allowlist rule cancels every policy",
       {"||x.example^$csp=a,important", "@@||x.example^$csp", "||x.example^$csp=b"},
       {"@@||x.example^$csp"}},
      {"one entry per policy text, the first of equals",
       {"||x.example^$csp=a", "||y.example^$csp=a", "||x.example^$csp=b"},
       {"||x.example^$csp=a", "||x.example^$csp=b"}},
      {"the higher priority for a text",
       {"||x.example^$csp=a", "||x.example^$csp=a,domain=p.example"},
       {"||x.example^$csp=a,domain=p.example"}},
      {"an allowlist rule for the same text",
       {"||x.example^$csp=a", "@@||x.example^$csp=a", "||x.example^$csp=b"},
       {"@@||x.example^$csp=a", "||x.example^$csp=b"}},
      {"an important block outranks the allowlist rule",
       {"||x.example^$csp=a,important", "@@||x.example^$csp=a"},
       {"||x.example^$csp=a,important"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TNetworkRules rules;
    for (const std::string_view text : c.rules) rules.push_back(Rule(text));
    EXPECT_EQ(TextsOf(TMatchingResult(rules, nullptr).GetCspRules()), c.expected);
  }
}

// An allowlist rule without a value answers just for the empty name, and a rule with values
// answers just for the names it lists. A caller therefore has to ask for both to learn whether an
// option is off.
TEST(MatchingResultTest, StealthRule) {
  const TMatchingResult bare(Rules({"@@||x.example^$stealth"}), nullptr);
  EXPECT_EQ(bare.GetStealthRule("referrer"), nullptr);
  EXPECT_EQ(TextOf(bare.GetStealthRule("")), "@@||x.example^$stealth");
  const TMatchingResult named(Rules({"@@||x.example^$stealth=referrer|ip"}), nullptr);
  EXPECT_EQ(TextOf(named.GetStealthRule("referrer")), "@@||x.example^$stealth=referrer|ip");
  EXPECT_EQ(named.GetStealthRule(""), nullptr);
  EXPECT_EQ(named.GetStealthRule("useragent"), nullptr);
  // A stealth rule is no basic rule.
  EXPECT_EQ(named.GetBasicResult(), nullptr);
}

TEST(MatchingResultTest, CookieRules) {
  // Each blocking rule yields one entry, either itself or the allowlist rule that covers it, and
  // the allowlist rules then follow once more. That is why the same rule appears twice here.
  EXPECT_EQ(
      TextsOf(TMatchingResult(Rules({"||x.example^$cookie=a", "@@||x.example^$cookie=a"}), nullptr)
                  .GetCookieRules()),
      (Texts{"@@||x.example^$cookie=a", "@@||x.example^$cookie=a"}));
  // The expression /^_ga/ is tried on the cookie name of the blocking rule. It fits _ga_x and
  // takes that place, while sid keeps its own rule.
  EXPECT_EQ(
      TextsOf(TMatchingResult(Rules({"||x.example^$cookie=_ga_x", "@@||x.example^$cookie=/^_ga/",
                                     "||x.example^$cookie=sid"}),
                              nullptr)
                  .GetCookieRules()),
      (Texts{"@@||x.example^$cookie=/^_ga/", "||x.example^$cookie=sid",
             "@@||x.example^$cookie=/^_ga/"}));
  // The system's own cookie rules (list -1) give way to $stealth for that kind of cookie.
  const TNetworkRules own = {Rule("||x.example^$cookie=c,third-party", -1),
                             Rule("||x.example^$cookie=d", -1), Rule("||x.example^$cookie=e"),
                             Rule("@@||x.example^$stealth=3p-cookie")};
  // Two conditions must meet for a rule to be dropped: it comes from list -1 and it is limited to
  // third-party cookies. The rule for d fails the second and the rule for e fails the first, so
  // both stay. The stealth rule is not listed.
  EXPECT_EQ(TextsOf(TMatchingResult(own, nullptr).GetCookieRules()),
            (Texts{"||x.example^$cookie=d", "||x.example^$cookie=e"}));
  // A document allowlist rule for the page switches cookie rules off altogether.
  EXPECT_TRUE(TMatchingResult(Rules({"||x.example^$cookie=a"}), Rule("@@||x.example^$document"))
                  .GetCookieRules()
                  .empty());
}

TEST(MatchingResultTest, ModifierRulesThroughTheAllowlist) {
  // Takes the getter as a pointer to member, so one helper serves each modifier list. The texts
  // are copied out before the local result is destroyed.
  const auto texts = [](std::initializer_list<std::string_view> rules, auto getter) {
    const TMatchingResult result(Rules(rules), nullptr);
    return TextsOf((result.*getter)());
  };
  // The allowlist rule takes the place of the block with the same value instead of leaving the
  // list empty.
  EXPECT_EQ(texts({"||x.example^$removeparam=p", "@@||x.example^$removeparam=p"},
                  &TMatchingResult::GetRemoveParamRules),
            Texts{"@@||x.example^$removeparam=p"});
  // With $important the block outranks the allowlist rule and stays.
  EXPECT_EQ(texts({"||x.example^$removeparam=p,important", "@@||x.example^$removeparam=p"},
                  &TMatchingResult::GetRemoveParamRules),
            Texts{"||x.example^$removeparam=p,important"});
  // Both blocks are cancelled by the allowlist rule without a value, which is still reported once,
  // not once for each block.
  EXPECT_EQ(texts({"||x.example^$removeparam=p", "||x.example^$removeparam=q",
                   "@@||x.example^$removeparam"},
                  &TMatchingResult::GetRemoveParamRules),
            Texts{"@@||x.example^$removeparam"});
  // An allowlist rule with no block to cancel is not reported.
  EXPECT_EQ(texts({"@@||x.example^$removeparam=p"}, &TMatchingResult::GetRemoveParamRules),
            Texts{});
  // Values are compared one by one: the rule for /c/d/ is replaced in its place, and the one for
  // /a/b/ is untouched.
  EXPECT_EQ(texts({"||x.example^$replace=/a/b/", "||x.example^$replace=/c/d/",
                   "@@||x.example^$replace=/c/d/"},
                  &TMatchingResult::GetReplaceRules),
            (Texts{"||x.example^$replace=/a/b/", "@@||x.example^$replace=/c/d/"}));
  // The order differs from the input, as $xmlprune rules come out sorted and not in list order.
  EXPECT_EQ(texts({"||x.example^$xmlprune=//b", "||x.example^$xmlprune=//a"},
                  &TMatchingResult::GetXmlPruneRules),
            (Texts{"||x.example^$xmlprune=//a", "||x.example^$xmlprune=//b"}));
  // Sorted in the same way; the allowlist rule for a third expression cancels neither block, so it
  // is left out.
  EXPECT_EQ(texts({"||x.example^$jsonprune=\\$.b", "||x.example^$jsonprune=\\$.a",
                   "@@||x.example^$jsonprune=\\$.c"},
                  &TMatchingResult::GetJSONPruneRules),
            (Texts{"||x.example^$jsonprune=\\$.a", "||x.example^$jsonprune=\\$.b"}));
  EXPECT_EQ(
      texts({"||x.example^$hls=/ad/", "@@||x.example^$hls=/ad/"}, &TMatchingResult::GetHlsRules),
      Texts{"@@||x.example^$hls=/ad/"});
  EXPECT_EQ(texts({"||x.example^$urltransform=/a/b/", "||x.example^$urltransform=/c/d/",
                   "@@||x.example^$urltransform"},
                  &TMatchingResult::GetUrlTransformRules),
            Texts{"@@||x.example^$urltransform"});
  // An allowlist rule for another header neither cancels the block nor shows up beside it.
  EXPECT_EQ(texts({"||x.example^$removeheader=location", "@@||x.example^$removeheader=refresh"},
                  &TMatchingResult::GetRemoveHeaderRules),
            Texts{"||x.example^$removeheader=location"});
  // An allowlist rule with $urlblock removes the header rules outright and, unlike an allowlist
  // $removeheader rule, puts nothing in their place.
  EXPECT_EQ(texts({"||x.example^$removeheader=location", "@@||x.example^$urlblock"},
                  &TMatchingResult::GetRemoveHeaderRules),
            Texts{});
  // The block has no $subdocument, so the allowlist rule without it answers and the one with it is
  // left out.
  EXPECT_EQ(texts({"||x.example^$permissions=camera=()", "@@||x.example^$permissions",
                   "@@||x.example^$permissions,subdocument"},
                  &TMatchingResult::GetPermissionsRules),
            Texts{"@@||x.example^$permissions"});
  // Rules with and without $subdocument are settled apart, even for the same permission text. The
  // first block gives way to the valueless rule for subdocuments and the second to the rule with
  // its own value, in the order of the blocks.
  EXPECT_EQ(
      texts({"||x.example^$permissions=camera=(),subdocument", "||x.example^$permissions=camera=()",
             "@@||x.example^$permissions,subdocument", "@@||x.example^$permissions=camera=()"},
            &TMatchingResult::GetPermissionsRules),
      (Texts{"@@||x.example^$permissions,subdocument", "@@||x.example^$permissions=camera=()"}));
}

// The flag is about blocks that still apply: once an allowlist rule without a value cancels the
// single $hls block, there is no playlist work left.
TEST(MatchingResultTest, HasHlsBlockingRules) {
  EXPECT_TRUE(TMatchingResult(Rules({"||x.example^$hls=/ad/"}), nullptr).HasHlsBlockingRules());
  EXPECT_FALSE(TMatchingResult(Rules({"||x.example^$hls=/ad/", "@@||x.example^$hls"}), nullptr)
                   .HasHlsBlockingRules());
}

// Two things stop body filtering: a document allowlist rule for the page, and an allowlist rule
// with $content among the matched rules.
TEST(MatchingResultTest, BodyFilteringStopsAtAllowlistedPages) {
  EXPECT_TRUE(
      TMatchingResult(Rules({"||x.example^$jsonprune=\\$.a"}), Rule("@@||x.example^$document"))
          .GetJSONPruneRules()
          .empty());
  // The same rules are used with and without the page rule, so the page rule alone accounts for
  // the difference.
  const TNetworkRules rules = Rules({"||x.example^$xmlprune=//a"});
  EXPECT_EQ(TMatchingResult(rules, nullptr).GetXmlPruneRules().size(), 1u);
  EXPECT_TRUE(TMatchingResult(rules, Rule("@@||x.example^$document")).GetXmlPruneRules().empty());
  EXPECT_TRUE(
      TMatchingResult(Rules({"||x.example^$xmlprune=//a", "@@||x.example^$content"}), nullptr)
          .GetXmlPruneRules()
          .empty());
}

TEST(MatchingResultTest, ReferrerPolicyRule) {
  EXPECT_EQ(TextOf(TMatchingResult(Rules({"||x.example^$referrerpolicy=origin"}), nullptr)
                       .GetReferrerPolicyRule()),
            "||x.example^$referrerpolicy=origin");
  // A cancelled policy gives null. This differs from the list getters, which report the allowlist
  // rule, so a rule returned here can be applied as it is.
  EXPECT_EQ(TMatchingResult(Rules({"||x.example^$referrerpolicy=origin",
                                   "@@||x.example^$referrerpolicy=origin"}),
                            nullptr)
                .GetReferrerPolicyRule(),
            nullptr);
}

// A header rule can be judged only once the response headers are known, so they are passed to the
// getter. Names are compared without regard to case: x-ad in the rule fits X-Ad in the response,
// while x-no names an absent header and drops out.
TEST(MatchingResultTest, ResponseHeadersResult) {
  const std::vector<THttpHeaderItem> headers = {{"X-Ad", "1"}};
  EXPECT_EQ(TextOf(TMatchingResult(Rules({"||x.example^$header=x-ad", "||x.example^$header=x-no"}),
                                   nullptr)
                       .GetResponseHeadersResult(headers)),
            "||x.example^$header=x-ad");
  // An allowlist rule for the same header wins and is returned itself, so a non-null answer does
  // not always mean a block.
  EXPECT_EQ(TextOf(TMatchingResult(
                       Rules({"||x.example^$header=x-ad", "@@||x.example^$header=x-ad"}), nullptr)
                       .GetResponseHeadersResult(headers)),
            "@@||x.example^$header=x-ad");
  // A plain allowlist rule for the request gives null instead, without naming itself.
  EXPECT_EQ(TMatchingResult(Rules({"||x.example^$header=x-ad", "@@||x.example^"}), nullptr)
                .GetResponseHeadersResult(headers),
            nullptr);
  EXPECT_EQ(
      TMatchingResult(Rules({"||x.example^$header=x-ad"}), nullptr).GetResponseHeadersResult({}),
      nullptr);
  // An allowlist header rule alone is enough for true, so this flag says that headers need
  // checking and not that something will be blocked.
  EXPECT_TRUE(
      TMatchingResult(Rules({"@@||x.example^$header=x-ad"}), nullptr).HasResponseHeaderRules());
}

}  // namespace
}  // namespace veq
