/*
 * Builds TNetworkRule objects from rule text and checks what they hold: option bits, request type
 * masks, priority, domain, app and method lists, and the value of the advanced modifier. Parsing
 * happens in the constructor, which throws on a refused rule, so the tables wrap it in
 * RulesErrorOf and compare the outcome with kNoError or with the full message. DescribeRule turns
 * an accepted rule into one line and Expect writes the expected line from values; both have to
 * print the same fields in the same order and number base. Later tests read single getters,
 * aliases, negation and the classification of rules directly.
 */
#include "rules/network_rule.h"

#include <gtest/gtest.h>

#include <sstream>

#include "rules/url/request.h"
#include "tests/rules/rules_error.h"

namespace veq {
namespace {

using enum TNetworkRuleOption;
using enum TRequestType;
using test::kNoError;
using test::RulesErrorOf;

// Sets the bit at the position given by the enumerator's value, the layout the rule's own masks
// are compared against. The result has 16 bits, so a type with a value of 16 or more would be lost
// in the cast. An empty list gives 0, which stands in the tables for a rule that names no type.
std::uint16_t Mask(std::initializer_list<TRequestType> types) {
  std::uint16_t mask = 0;
  for (const TRequestType type : types) mask |= static_cast<std::uint16_t>(1u << int(type));
  return mask;
}

// What a parse gives, in one line, so a table row shows every difference at once.
std::string DescribeRule(std::string_view text) {
  // Stays equal to kNoError unless building the rule or reading it throws; in that case the text
  // collected in out is dropped and the message is returned instead. One string column can
  // therefore hold either outcome.
  std::string error;
  std::ostringstream out;
  error = RulesErrorOf([&] {
    // The numbers after the text are the filter list id and the rule index. They play no part in
    // the described line, so fixed values do.
    const TNetworkRule rule(text, 1, 0);
    // The masks print in hexadecimal and std::dec comes back before the priority, because the base
    // sticks to the stream. Expect has to switch at the same places or equal rules would compare
    // as different.
    out << "enabled=" << std::hex << rule.GetEnabledOptions().Bits()
        << " disabled=" << rule.GetDisabledOptions().Bits()
        << " permitted=" << rule.GetPermittedRequestTypes()
        << " restricted=" << rule.GetRestrictedRequestTypes() << std::dec
        << " priority=" << rule.GetPriority();
  });
  return error == kNoError ? out.str() : error;
}

// The disabled options and restricted types come last with empty defaults, so a row names them
// just when the rule negates something.
std::string Expect(TNetworkRuleOptions enabled, std::uint16_t permitted, int priority,
                   TNetworkRuleOptions disabled = {}, std::uint16_t restricted = 0) {
  std::ostringstream out;
  out << "enabled=" << std::hex << enabled.Bits() << " disabled=" << disabled.Bits()
      << " permitted=" << permitted << " restricted=" << restricted << std::dec
      << " priority=" << priority;
  return out.str();
}

// $first-party is no option of its own: it disables optThirdParty, and "~first-party" enables it.
// $document in a blocking rule permits only the Document type, but behind "@@" it also enables
// four options. $elemhide and its kind permit Document and SubDocument without naming them, $popup
// permits Document, and $mp4 becomes a redirect limited to Media. "$__,___" is accepted and
// changes nothing.
TEST(NetworkRuleTest, ParsesOptionsTypesAndPriority) {
  const TNetworkRuleOptions none;
  // The 13 types that $all has to permit. The mask is compared exactly, so a type added to or
  // taken from $all shows up in both rows that use it.
  const std::uint16_t all = Mask({Document, SubDocument, Script, Stylesheet, Object, Image,
                                  XmlHttpRequest, Media, Font, WebSocket, Ping, CspReport, Other});
  // The priorities are sums that start at 1 for a bare pattern. With n permitted types the rows
  // fit 50 + 50/n: one type gives 101, two give 76, three give 1 + 50 + 16.67, shown as 68, and
  // the 13 of $all give 55. Two permitted domains add 100 + 100/2, hence 151. "@@" adds 100000,
  // $important 1000000 and $redirect 1000. "@@||example.org^$document" is 1 + 100000 + 4 * 10000
  // for its four options + 100 for its one type, which makes 140101.
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {"abcd", Expect(none, 0, 1)},
      {"ab$script", Expect(none, Mask({Script}), 101)},
      {"||example.org^$script,image", Expect(none, Mask({Script, Image}), 76)},
      {"||example.org^$script,image,font", Expect(none, Mask({Script, Image, Font}), 68)},
      {"||example.org^$third-party", Expect({optThirdParty}, 0, 2)},
      {"||example.org^$3p,match-case", Expect({optThirdParty, optMatchCase}, 0, 3)},
      {"||example.org^$first-party", Expect(none, 0, 2, {optThirdParty})},
      {"||example.org^$~first-party", Expect({optThirdParty}, 0, 2)},
      {"||example.org^$~third-party,~match-case",
       Expect(none, 0, 3, {optThirdParty, optMatchCase})},
      {"||example.org^$~script", Expect(none, 0, 2, none, Mask({Script}))},
      {"||example.org^$~doc,~css,~frame,~xhr",
       Expect(none, 0, 2, none, Mask({Document, Stylesheet, SubDocument, XmlHttpRequest}))},
      {"||example.org^$domain=a.example|b.example", Expect(none, 0, 151)},
      {"||example.org^$from=~a.example", Expect(none, 0, 2)},
      {"||example.org^$redirect=noopjs", Expect({optRedirect}, 0, 1001)},
      {"||example.org^$important", Expect({optImportant}, 0, 1000001)},
      {"@@||example.org^$document",
       Expect({optElemhide, optJsinject, optUrlblock, optContent}, Mask({Document}), 140101)},
      {"||example.org^$document", Expect(none, Mask({Document}), 101)},
      {"@@||example.org^$elemhide", Expect({optElemhide}, Mask({Document, SubDocument}), 110076)},
      {"@@||example.org^$ghide,shide",
       Expect({optGenerichide, optSpecifichide}, Mask({Document, SubDocument}), 120076)},
      {"@@||example.org^$~extension", Expect(none, 0, 100001, {optExtension})},
      {"@@||example.org^$stealth", Expect({optStealth}, 0, 100001)},
      {"||example.org^$popup", Expect({optPopup}, Mask({Document}), 101)},
      {"||example.org^$all", Expect({optPopup}, all, 55)},
      {"||example.org^$__,___", Expect(none, 0, 1)},
      {"||example.org^$method=get|post", Expect({optMethod}, 0, 76)},
      {"||example.org^$method=~head", Expect({optMethod}, 0, 2)},
      {"||example.org^$to=a.example", Expect({optTo}, 0, 2)},
      {"||example.org^$header=x-ad", Expect({optHeader}, 0, 51)},
      {"||example.org^$denyallow=a.example|b.example", Expect(none, 0, 2)},
      {"||example.org^$app=chrome.exe", Expect(none, 0, 1)},
      {"||example.org^$removeparam=p,script", Expect({optRemoveparam}, Mask({Script}), 101)},
      {"||example.org^$removeparam=p,important",
       Expect({optRemoveparam, optImportant}, 0, 1000001)},
      {"||example.org^$removeparam=p,all", Expect({optRemoveparam, optPopup}, all, 55)},
      {"||example.org^$mp4", Expect({optRedirect}, Mask({Media}), 1101)},
      {"||example.org^$empty", Expect({optRedirect}, 0, 1001)},
      {"||example.org^$csp=script-src 'none'", Expect({optCsp}, 0, 1)},
      {"||example.org^$inline-font", Expect({optCsp}, 0, 1)},
      {"||example.org^$network", Expect({optNetwork}, 0, 1)},
      {"||example.org^$badfilter", Expect({optBadfilter}, 0, 1)},
      {"||example.org^$permissions=camera=()", Expect({optPermissions}, 0, 1)},
      {"||example.org^$referrerpolicy=no-referrer", Expect({optReferrerpolicy}, 0, 1)},
      {"||example.org^$xmlprune=//ad", Expect({optXmlprune}, 0, 1)},
      {"||example.org^$cookie=c", Expect({optCookie}, 0, 1)},
      {"||example.org^$replace=/a/b/", Expect({optReplace}, 0, 1)},
      {"||example.org^$removeheader=location", Expect({optRemoveheader}, 0, 1)},
      {"||example.org^$removeheader=location,header=x-ad",
       Expect({optRemoveheader, optHeader}, 0, 51)},
      {"@@||example.org^$replace", Expect({optReplace}, 0, 100001)},
      {"||example.org^$jsonprune=\\$.ads", Expect({optJsonprune}, 0, 1)},
      {"||example.org^$hls=/ad/", Expect({optHls}, 0, 1)},
      {"||example.org^$hls=/ad/,xmlhttprequest,third-party",
       Expect({optHls, optThirdParty}, Mask({XmlHttpRequest}), 102)},
      {"@@||example.org^$hls", Expect({optHls}, 0, 100001)},
      {"||example.org^$urltransform=/ads/x/", Expect({optUrltransform}, 0, 2)},
      {"||example.org^$urltransform=/ads/x/,popup",
       Expect({optUrltransform, optPopup}, Mask({Document}), 102)},
      {"@@||example.org^$urltransform", Expect({optUrltransform}, 0, 100002)},
      {"@@||example.org^$redirect", Expect({optRedirect}, 0, 101001)},
      // Only the rule's advanced modifier is checked, and its checks are the last.
      {"||example.org^$removeparam=p,cookie=c", Expect({optRemoveparam, optCookie}, 0, 1)},
      {"||example.org^$replace=/a/b/,header=x-ad", Expect({optReplace, optHeader}, 0, 51)},
      {"||example.org^$urltransform=/ads/x/,to=a.example,denyallow=b.example",
       Expect({optUrltransform, optTo}, 0, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DescribeRule(c.text), c.expected);
  }
}

// Some rows have more than one fault and so fix the order of the checks. "a b$unknown" has to
// complain about the space, not about the unknown name. For two advanced modifiers the order in
// the text does not choose the message: "$hls=/ad/,network" and "$network,hls=/ad/" both name
// $hls.
TEST(NetworkRuleTest, RefusesInvalidRulesWithTheirMessage) {
  // "äöü" has three characters but six bytes in UTF-8, and it is too wide like "ab", while "abcd"
  // passes above; a limit counted in bytes would let it through. "$domain=" fails in the syntax
  // step with the message for an empty value, whereas "$domain" gets past that step and fails
  // because its list has no domain. Names are case-sensitive, so "$Third-party" is unknown.
  // $dnsrewrite, $dnstype and $ctag are recognised and refused with messages of their own.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"ab", "The rule is too wide, add a modifier or make the pattern more specific"},
      {"äöü", "The rule is too wide, add a modifier or make the pattern more specific"},
      {"a b$script", "Rule has spaces, seems to be a host rule"},
      {"a b$unknown", "Rule has spaces, seems to be a host rule"},
      {"||example.org^$elemhide", "Modifier cannot be used in blacklist rule"},
      {"||example.org^$urlblock", "Modifier cannot be used in blacklist rule"},
      {"||example.org^$~extension", "Modifier cannot be used in blacklist rule"},
      {"||example.org^$stealth", "Modifier cannot be used in blacklist rule"},
      {"||example.org^$~important", "Invalid modifier: 'important' cannot be negated"},
      {"||example.org^$~popup", "Invalid modifier: 'popup' cannot be negated"},
      {"||example.org^$Third-party", "Unknown modifier"},
      {"||example.org^$thrid-party", "Unknown modifier"},
      {"||example.org^$domain=", "Modifier value cannot be empty"},
      {"||example.org^$domain", "At least one domain must be specified"},
      {"||example.org^$", "Empty modifiers are not allowed"},
      {"||example.org^$script,", "Modifier name cannot be empty"},
      {"@@||example.org^$all", "Rule with $all modifier can not be an allowlist rule"},
      {"||example.org^$client=127.0.0.1", "$client modifier currently not supported"},
      {"||example.org^$dnsrewrite=1.2.3.4", "Extension doesn't support $dnsrewrite modifier"},
      {"||example.org^$dnstype=AAAA", "Extension doesn't support $dnstype modifier"},
      {"||example.org^$ctag=device_pc", "Extension doesn't support $ctag modifier"},
      {"||example.org^$denyallow=~a.example",
       "Invalid modifier: $denyallow domains cannot be negated"},
      {"||example.org^$denyallow=a.*",
       "Invalid modifier: $denyallow does not support wildcards and regex domains"},
      {"||example.org^$denyallow=/a\\.example/",
       "Invalid modifier: $denyallow does not support wildcards and regex domains"},
      {"||example.org^$redirect=no-such-resource", "$redirect modifier is invalid"},
      {"||example.org^$redirect", "Invalid $redirect rule, redirect value must not be empty"},
      {"||example.org^$replace", "Invalid $replace rule, replace value must not be empty"},
      {"||example.org^$csp", "Invalid $CSP rule: CSP directive must not be empty"},
      {"||example.org^$removeparam=p,popup",
       "$removeparam rules are not compatible with some other modifiers"},
      {"||example.org^$redirect=noopjs,removeparam=p",
       "$removeparam rules are not compatible with some other modifiers"},
      {"||example.org^$removeheader=location,popup",
       "$removeheader rules are not compatible with some other modifiers"},
      {"||example.org^$header=x-ad,removeheader=request:x-id",
       "Request headers removal of $removeheaders is not compatible with $header rules."},
      {"||example.org^$removeheader=x-id,header=x-ad,csp=request:1",
       "$header rules are only compatible with response headers removal of $removeheader."},
      {"||example.org^$permissions=camera=(),third-party",
       "$permissions rules are not compatible with some other modifiers"},
      {"||example.org^$referrerpolicy=origin,match-case",
       "$referrerpolicy rules are not compatible with some other modifiers"},
      {"||example.org^$header=x-ad,popup",
       "$header rules are not compatible with some other modifiers"},
      {"||example.org^$hls=/ad/,script", "$hls rules are not compatible with some other modifiers"},
      {"||example.org^$hls=/ad/,~xhr", "$hls rules are not compatible with some other modifiers"},
      {"||example.org^$hls=/ad/,redirect=noopjs",
       "$hls rules are not compatible with some other modifiers"},
      {"||example.org^$hls=/ad/,method=get",
       "$hls rules are not compatible with some other modifiers"},
      {"||example.org^$hls", "Invalid $hls rule, value must not be empty"},
      {"||example.org^$cookie=c,urltransform=/a/b/",
       "$urltransform rules are not compatible with some other modifiers"},
      {"||example.org^$urltransform",
       "Invalid $urltransform rule, urltransform value must not be empty"},
      {"||example.org^$network,script",
       "$network rules are not compatible with some other modifiers"},
      {"||example.org^$network,domain=a.example",
       "$network rules are not compatible with some other modifiers"},
      {"||example.org^$network,third-party",
       "$network rules are not compatible with some other modifiers"},
      {"||example.org^$hls=/ad/,network",
       "$hls rules are not compatible with some other modifiers"},
      {"||example.org^$network,hls=/ad/",
       "$hls rules are not compatible with some other modifiers"},
      {"||example.org^$hls=/ad/,cookie=c",
       "$hls rules are not compatible with some other modifiers"},
      {"||example.org^$header=x-ad,removeparam=p",
       "$removeparam rules are not compatible with some other modifiers"},
      {"||example.org^$~client", "Invalid modifier: 'client' cannot be negated"},
      {"||example.org^$to=a.example,denyallow=b.example",
       "modifier $to is not compatible with $denyallow modifier"},
      {"||example.org^$method=get|~post",
       "Negated values cannot be mixed with non-negated values: get|~post"},
      {"||example.org^$app", "$app modifier modifier cannot be empty"},
      {"@@||example.org^$stealth=nothing",
       "Invalid $stealth option in modifier value: \"nothing\""},
      {"||example.org^$cookie=/^_ga", "Invalid $cookie regular expression"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Constructing the temporary is the whole test, since the refusal has to come from the
    // constructor and not from a later getter.
    EXPECT_EQ(RulesErrorOf([&] { TNetworkRule(c.text, 1, 0); }), c.error);
  }
}

// DescribeRule with the domain lists and the advanced modifier's value.
std::string DescribeWithValues(const std::string& text) {
  // Stays empty if the rule is refused. The result of RulesErrorOf can be ignored here because
  // DescribeRule parses the same text again and returns the message.
  std::string values;
  RulesErrorOf([&] {
    const TNetworkRule rule(text, 1, 0);
    for (const std::string& domain : rule.GetPermittedDomains()) values += " " + domain;
    // The "~" keeps the two lists apart, so a domain that lands in the wrong list changes the
    // text.
    for (const std::string& domain : rule.GetRestrictedDomains()) values += " ~" + domain;
    // A rule without an advanced value prints "(none)", which keeps it distinct from one whose
    // value is empty.
    values += " value=" + std::string(rule.GetAdvancedValue().value_or("(none)"));
  });
  return DescribeRule(text) + values;
}

TEST(NetworkRuleTest, AliasesParseAsTheirModifier) {
  // Each row pairs a modifier with its short or alternative name in an otherwise equal rule. The
  // negated rows are there because an alias has to carry "~" to the same option or type, and "@@"
  // rows cover the names that a blocking rule refuses.
  const struct {
    const char* name;
    const char* alias;
  } cases[] = {
      {"||example.org^$third-party", "||example.org^$3p"},
      {"||example.org^$~third-party", "||example.org^$~3p"},
      {"||example.org^$first-party", "||example.org^$1p"},
      {"||example.org^$~first-party", "||example.org^$~1p"},
      {"||example.org^$stylesheet", "||example.org^$css"},
      {"||example.org^$~stylesheet", "||example.org^$~css"},
      {"||example.org^$subdocument", "||example.org^$frame"},
      {"||example.org^$~subdocument", "||example.org^$~frame"},
      {"||example.org^$xmlhttprequest", "||example.org^$xhr"},
      {"||example.org^$~xmlhttprequest", "||example.org^$~xhr"},
      {"||example.org^$document", "||example.org^$doc"},
      {"||example.org^$~document", "||example.org^$~doc"},
      {"@@||example.org^$document", "@@||example.org^$doc"},
      {"@@||example.org^$elemhide", "@@||example.org^$ehide"},
      {"@@||example.org^$generichide", "@@||example.org^$ghide"},
      {"@@||example.org^$specifichide", "@@||example.org^$shide"},
      {"||example.org^$domain=a.example|~b.example", "||example.org^$from=a.example|~b.example"},
      {"||example.org^$removeparam=utm_source", "||example.org^$queryprune=utm_source"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alias);
    const std::string expected = DescribeWithValues(c.name);
    // Two rules refused with the same message would also compare as equal. Requiring the text to
    // start with "enabled=" makes sure the first one was parsed, and the comparison below then
    // extends that to the alias.
    EXPECT_EQ(expected.find("enabled="), 0u) << expected;
    EXPECT_EQ(DescribeWithValues(c.alias), expected);
  }
}

TEST(NetworkRuleTest, NegationOnlyWhereAllowed) {
  // The rules are allowlist ones because "~extension" is refused in a blocking rule, which would
  // hide whether the negation itself is accepted.
  for (const std::string name :
       {"third-party", "3p",     "first-party",    "1p",       "match-case",  "document",
        "doc",         "script", "stylesheet",     "css",      "subdocument", "frame",
        "object",      "image",  "xmlhttprequest", "xhr",      "media",       "font",
        "websocket",   "other",  "ping",           "extension"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RulesErrorOf([&] { TNetworkRule("@@||example.org^$~" + name, 1, 0); }), kNoError);
  }
  // Every other modifier, and a name nobody knows: negation is refused before anything else.
  for (const std::string name : {"strict-third-party",
                                 "strict3p",
                                 "strict-first-party",
                                 "strict1p",
                                 "important",
                                 "domain=a.example",
                                 "from=a.example",
                                 "denyallow=a.example",
                                 "method=get",
                                 "header=x-ad",
                                 "to=a.example",
                                 "elemhide",
                                 "ehide",
                                 "generichide",
                                 "ghide",
                                 "specifichide",
                                 "shide",
                                 "genericblock",
                                 "jsinject",
                                 "urlblock",
                                 "content",
                                 "stealth",
                                 "popup",
                                 "all",
                                 "badfilter",
                                 "csp=a",
                                 "replace=/a/b/",
                                 "cookie=c",
                                 "redirect=noopjs",
                                 "redirect-rule=noopjs",
                                 "removeparam=p",
                                 "queryprune=p",
                                 "removeheader=location",
                                 "permissions=camera=()",
                                 "jsonprune=\\$.ads",
                                 "xmlprune=//ad",
                                 "hls=/ad/",
                                 "referrerpolicy=origin",
                                 "client",
                                 "dnsrewrite=1.2.3.4",
                                 "dnstype=AAAA",
                                 "ctag=device_pc",
                                 "urltransform=/ads/x/",
                                 "app=chrome.exe",
                                 "network",
                                 "inline-script",
                                 "inline-font",
                                 "empty",
                                 "mp4",
                                 "rewrite"}) {
    SCOPED_TRACE(name);
    // The message names the modifier without its value: "domain=a.example" has to be reported as
    // 'domain'. For a name with no "=", find gives npos and substr keeps the whole name.
    const std::string bare = name.substr(0, name.find('='));
    // Both kinds of rule are tried because other checks depend on the kind. "~elemhide" in a
    // blocking rule also breaks the allowlist-only rule, and "~all" behind "@@" also breaks the
    // ban on $all there, yet the negation message has to win each time.
    for (const char* prefix : {"||example.org^$~", "@@||example.org^$~"}) {
      EXPECT_EQ(RulesErrorOf([&] { TNetworkRule(prefix + name, 1, 0); }),
                "Invalid modifier: '" + bare + "' cannot be negated");
    }
  }
}

// Tries each modifier in a blocking rule and again behind "@@", where it has to be accepted. The
// rows "~extension" and "stealth=referrer" show that neither a negation nor a value lifts the
// restriction. $document is accepted in both, though it enables its options just in the allowlist
// rule.
TEST(NetworkRuleTest, AllowlistOnlyModifiers) {
  const struct {
    const char* modifier;
    bool allowlistOnly;
  } cases[] = {
      {"elemhide", true},     {"ehide", true},
      {"generichide", true},  {"ghide", true},
      {"specifichide", true}, {"shide", true},
      {"genericblock", true}, {"jsinject", true},
      {"urlblock", true},     {"content", true},
      {"extension", true},    {"~extension", true},
      {"stealth", true},      {"stealth=referrer", true},
      {"document", false},    {"popup", false},
      {"important", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modifier);
    EXPECT_EQ(
        RulesErrorOf([&] { TNetworkRule(std::string("||example.org^$") + c.modifier, 1, 0); }),
        c.allowlistOnly ? "Modifier cannot be used in blacklist rule" : kNoError);
    EXPECT_EQ(
        RulesErrorOf([&] { TNetworkRule(std::string("@@||example.org^$") + c.modifier, 1, 0); }),
        kNoError);
  }
}

TEST(NetworkRuleTest, KeepsTextPatternAndModifierValues) {
  // The mixed case is deliberate input: the text and the pattern have to keep it, while the
  // shortcut and the domains come out in lower case. The id 7 and the index 42 differ so that
  // swapped arguments would be noticed.
  const TNetworkRule rule("@@|https://Example.org/ads^$domain=A.example|~b.example,csp=a", 7, 42);
  EXPECT_EQ(rule.GetText(), "@@|https://Example.org/ads^$domain=A.example|~b.example,csp=a");
  EXPECT_EQ(rule.GetFilterListId(), 7);
  EXPECT_EQ(rule.GetRuleIndex(), 42);
  EXPECT_TRUE(rule.IsAllowlist());
  EXPECT_EQ(rule.GetPattern(), "|https://Example.org/ads^");
  // The shortcut is the literal part of the pattern, so the anchor "|" and the separator "^" are
  // gone.
  EXPECT_EQ(rule.GetShortcut(), "https://example.org/ads");
  // The "~" only decides which list a domain goes to and is not stored with it.
  EXPECT_EQ(rule.GetPermittedDomains(), std::vector<std::string>{"a.example"});
  EXPECT_EQ(rule.GetRestrictedDomains(), std::vector<std::string>{"b.example"});
  EXPECT_FALSE(rule.IsGeneric());
  EXPECT_EQ(rule.GetAdvancedValue(), "a");

  // $inline-script adds its directive to a value that is already there, joined by "; ". The order
  // matters: in the next check $csp comes second and replaces the directive, leaving just "b".
  EXPECT_EQ(TNetworkRule("||a.example^$csp=a,inline-script", 1, 0).GetAdvancedValue(),
            "a; script-src 'self' 'unsafe-eval' http: https: data: blob: mediastream: "
            "filesystem:");
  EXPECT_EQ(TNetworkRule("||a.example^$inline-script,csp=b", 1, 0).GetAdvancedValue(), "b");
  // The rule text holds "\$", and the backslash has to be gone from the value. It is needed in the
  // text because a plain "$" there could be taken for the start of the modifiers.
  EXPECT_EQ(TNetworkRule("||a.example^$xmlprune=//a[@b='\\$x']", 1, 0).GetAdvancedValue(),
            "//a[@b='$x']");
  // The comma is escaped in the same way. The syntax step keeps the backslash, as its own table
  // shows for $replace, so it is removed when the rule takes over the value.
  EXPECT_EQ(TNetworkRule("||a.example^$removeparam=/a\\,b/", 1, 0).GetAdvancedValue(), "/a,b/");
  EXPECT_EQ(TNetworkRule("||a.example^$jsonprune=\\$.ads", 1, 0).GetAdvancedValue(), "$.ads");
  // $empty and $mp4 are written without a value; the rule stores the name of a redirect resource
  // for them, as if $redirect had been given.
  EXPECT_EQ(TNetworkRule("||a.example^$empty", 1, 0).GetAdvancedValue(), "nooptext");
  EXPECT_EQ(TNetworkRule("||a.example^$mp4", 1, 0).GetAdvancedValue(), "noopmp4-1s");
  EXPECT_EQ(TNetworkRule("||a.example^", 1, 0).GetAdvancedValue(), std::nullopt);
  // A later modifier with a value replaces an earlier one.
  EXPECT_EQ(TNetworkRule("||a.example^$cookie=c,csp=d", 1, 0).GetAdvancedValue(), "d");

  // One app list may hold permitted and restricted names together, unlike $method, where mixing
  // them is refused. App names and domains are stored in lower case, and "post" becomes an
  // enumerator.
  const TNetworkRule lists("||a.example^$app=Chrome.exe|~Edge.exe,method=~post,to=~B.example", 1,
                           0);
  EXPECT_EQ(lists.GetPermittedApps(), std::vector<std::string>{"chrome.exe"});
  EXPECT_EQ(lists.GetRestrictedApps(), std::vector<std::string>{"edge.exe"});
  EXPECT_EQ(lists.GetRestrictedMethods(), std::vector<THTTPMethod>{THTTPMethod::POST});
  EXPECT_TRUE(lists.GetPermittedMethods().empty());
  EXPECT_EQ(lists.GetRestrictedToDomains(), std::vector<std::string>{"b.example"});
  EXPECT_TRUE(lists.GetPermittedToDomains().empty());
}

TEST(NetworkRuleTest, Classification) {
  // Simple and regex are independent: "/ads?/" is both. $important, $badfilter and permitted types
  // leave a rule simple, whereas a negated type, either form of $third-party and a domain list do
  // not. Behind "@@", $document counts as a document, cosmetic and URL-block exception at once,
  // $generichide just as cosmetic, $genericblock just as URL-block, and $content as the last two
  // together.
  const struct {
    const char* text;
    // The row values follow this order, so a flag inserted in the middle would shift the rows'
    // meaning while they still compile.
    bool regex, simple, document, cosmetic, urlblock;
  } cases[] = {
      {"/ads?/", true, true, false, false, false},
      {"||example.org^$important,badfilter", false, true, false, false, false},
      {"||example.org^$script", false, true, false, false, false},
      {"||example.org^$script,~image", false, false, false, false, false},
      {"||example.org^$third-party", false, false, false, false, false},
      {"||example.org^$~third-party", false, false, false, false, false},
      {"||example.org^$domain=a.example", false, false, false, false, false},
      {"@@||example.org^$document", false, false, true, true, true},
      {"@@||example.org^$generichide", false, false, false, true, false},
      {"@@||example.org^$genericblock", false, false, false, false, true},
      {"@@||example.org^$content", false, false, false, true, true},
      {"@@||example.org^", false, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TNetworkRule rule(c.text, 1, 0);
    EXPECT_EQ(rule.IsRegexRule(), c.regex);
    EXPECT_EQ(rule.IsSimpleRule(), c.simple);
    EXPECT_EQ(rule.IsDocumentAllowlist(), c.document);
    EXPECT_EQ(rule.IsCosmeticAllowlist(), c.cosmetic);
    EXPECT_EQ(rule.IsUrlBlockAllowlist(), c.urlblock);
  }
}

TEST(NetworkRuleTest, OptionQueries) {
  const TNetworkRule rule("||example.org^$important", 1, 0);
  EXPECT_TRUE(rule.HasOnlyOption(optImportant));
  EXPECT_TRUE(rule.IsOptionSet(optImportant));
  // optNone has to read as not enabled and as disabled, even though this rule negates nothing.
  EXPECT_FALSE(rule.IsOptionEnabled(optNone));
  EXPECT_TRUE(rule.IsOptionDisabled(optNone));
  EXPECT_FALSE(rule.IsOptionEnabled(3 + 40));
  const TNetworkRule plain("||example.org^", 1, 0);
  // Asking for optNone is how to test that no option is enabled; $important above makes the same
  // query true for optImportant instead.
  EXPECT_TRUE(plain.HasOnlyOption(optNone));
  EXPECT_TRUE(plain.GetEnabledOptions().IsEmpty());
  const TNetworkRule firstParty("||example.org^$1p", 1, 0);
  // An option counts as set when it is either enabled or disabled. $1p disables optThirdParty, so
  // it is set without being enabled, and code that cares about the direction has to ask one of the
  // two queries below.
  EXPECT_TRUE(firstParty.IsOptionSet(optThirdParty));
  EXPECT_FALSE(firstParty.IsOptionEnabled(optThirdParty));
  EXPECT_TRUE(firstParty.IsOptionDisabled(optThirdParty));
}

}  // namespace
}  // namespace veq
