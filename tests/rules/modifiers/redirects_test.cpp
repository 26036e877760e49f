/*
 * Checks the built-in redirect library and the code that reads, converts and validates rules
 * naming its resources. The kResources table is the expected catalogue: one test looks up each row
 * by title and then by alias. Later tests use names from the same table inside whole rules, first
 * to see which dialect checks accept a rule, then to see how ConvertRedirectToAdg rewrites it. The
 * last test passes bare names to TRedirectModifier, which accepts titles and aliases alike. The
 * tests share constant data and nothing mutable, so they do not depend on their order.
 */
#include "rules/modifiers/redirects.h"

#include <gtest/gtest.h>

#include "rules/modifiers/redirect_modifier.h"
#include "tests/rules/rules_error.h"

namespace veq {
namespace {

constexpr const char* kScript = "application/javascript";

// Every resource of the built-in library.
const struct {
  // The title is the name that converted rules end up with; the aliases are other names that must
  // lead to the same resource.
  const char* title;
  // Compared as a whole vector, so the order here must be the order GetAliases gives.
  std::vector<std::string> aliases;
  const char* contentType;
  const char* start;  // what the content begins with; nullptr: empty content
} kResources[] = {
    {"1x1-transparent.gif", {"1x1.gif", "1x1-transparent-gif"}, "image/gif", "GIF89a"},
    {"2x2-transparent.png", {"2x2.png", "2x2-transparent-png"}, "image/png", "\x89PNG"},
    {"3x2-transparent.png", {"3x2.png", "3x2-transparent-png"}, "image/png", "\x89PNG"},
    {"32x32-transparent.png", {"32x32.png", "32x32-transparent-png"}, "image/png", "\x89PNG"},
    {"noopframe", {"noop.html", "blank-html"}, "text/html", "<!DOCTYPE html>"},
    {"noopcss", {"noop.css", "blank-css"}, "text/css", nullptr},
    {"noopjs", {"noop.js", "blank-js"}, kScript, "(function"},
    {"noopjson", {"noop.json"}, "application/json", "{}"},
    {"nooptext", {"noop.txt", "blank-text"}, "text/plain", nullptr},
    {"empty", {"empty"}, "text/plain", nullptr},
    {"noopvmap-1.0", {"noop-vmap1.xml", "noop-vmap1.0.xml"}, "text/xml", "<vmap:VMAP"},
    {"noopvast-2.0", {"noop-vast2.xml"}, "text/xml", "<VAST version=\"2.0\""},
    {"noopvast-3.0", {"noop-vast3.xml"}, "text/xml", "<VAST version=\"3.0\""},
    {"noopvast-4.0", {"noop-vast4.xml"}, "text/xml", "<VAST version=\"4.0\""},
    {"noopmp3-0.1s", {"noopmp3-0.1s", "blank-mp3"}, "audio/mp3", "ID3"},
    {"noopmp4-1s", {"noop-1s.mp4", "blank-mp4"}, "video/mp4", ""},
    {"click2load.html", {"click2load.html", "ubo-click2load.html"}, "text/html", ""},
    {"amazon-apstag", {"ubo-amazon_apstag.js", "amazon_apstag.js"}, kScript, ""},
    {"ati-smarttag", {}, kScript, ""},
    {"didomi-loader", {}, kScript, ""},
    {"fingerprintjs2", {"ubo-fingerprint2.js", "fingerprint2.js"}, kScript, ""},
    {"fingerprintjs3", {"ubo-fingerprint3.js", "fingerprint3.js"}, kScript, ""},
    {"freewheel-admanager", {}, kScript, ""},
    {"gemius", {}, kScript, ""},
    {"google-analytics-ga", {"ubo-google-analytics_ga.js", "google-analytics_ga.js"}, kScript, ""},
    {"google-analytics",
     {"ubo-google-analytics_analytics.js", "google-analytics_analytics.js", "googletagmanager-gtm",
      "ubo-googletagmanager_gtm.js", "googletagmanager_gtm.js"},
     kScript,
     ""},
    {"google-ima3-dai", {}, kScript, ""},
    {"google-ima3", {"ubo-google-ima.js", "google-ima.js"}, kScript, ""},
    {"googlesyndication-adsbygoogle",
     {"ubo-googlesyndication_adsbygoogle.js", "googlesyndication_adsbygoogle.js"},
     kScript,
     ""},
    {"googletagservices-gpt",
     {"ubo-googletagservices_gpt.js", "googletagservices_gpt.js"},
     kScript,
     ""},
    {"matomo", {}, kScript, ""},
    {"metrika-yandex-tag", {}, kScript, ""},
    {"metrika-yandex-watch", {}, kScript, ""},
    {"naver-wcslog", {}, kScript, ""},
    {"noeval",
     {"noeval.js", "silent-noeval.js", "ubo-noeval.js", "ubo-silent-noeval.js", "ubo-noeval",
      "ubo-silent-noeval"},
     kScript,
     ""},
    {"pardot-1.0", {}, kScript, ""},
    {"prebid-ads", {"ubo-prebid-ads.js", "prebid-ads.js"}, kScript, ""},
    {"prebid", {}, kScript, ""},
    {"prevent-bab",
     {"nobab.js", "ubo-nobab.js", "bab-defuser.js", "ubo-bab-defuser.js", "ubo-nobab",
      "ubo-bab-defuser"},
     kScript,
     ""},
    {"prevent-bab2", {"nobab2.js"}, kScript, ""},
    {"prevent-fab-3.2.0",
     {"nofab.js", "ubo-nofab.js", "fuckadblock.js-3.2.0", "ubo-fuckadblock.js-3.2.0", "ubo-nofab"},
     kScript,
     ""},
    {"prevent-popads-net", {"popads.net.js", "ubo-popads.net.js", "ubo-popads.net"}, kScript, ""},
    {"scorecardresearch-beacon",
     {"ubo-scorecardresearch_beacon.js", "scorecardresearch_beacon.js"},
     kScript,
     ""},
    {"set-popads-dummy",
     {"popads-dummy.js", "ubo-popads-dummy.js", "ubo-popads-dummy"},
     kScript,
     ""},
};

// Looks up each row by its title, checks the properties of what comes back, then repeats the
// lookup through the aliases.
TEST(RedirectsTest, LoadsEveryResource) {
  // The count comes from the table itself, so adding or dropping a row means changing this number
  // as well.
  ASSERT_EQ(std::size(kResources), 44u);
  for (const auto& r : kResources) {
    SCOPED_TRACE(r.title);
    const IRedirectScriptletPtr resource = TRedirectUtils::GetRedirectRule(r.title);
    // A fatal check, because the lines below dereference the pointer. It ends the whole test, so
    // the rows after a missing title are not examined.
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->GetTitle(), r.title);
    EXPECT_EQ(resource->GetAliases(), r.aliases);
    EXPECT_EQ(resource->GetContentType(), r.contentType);
    // Exactly one row, click2load.html, is expected to be blocking. Wrapping the title in a
    // string_view compares characters, where two bare char pointers would compare addresses.
    EXPECT_EQ(resource->GetIsBlocking(), std::string_view(r.title) == "click2load.html");
    // A null start must not reach starts_with, which would read through the pointer, so it takes
    // the branch that wants exactly empty content. The other branch asks for some content first,
    // because every string, even an empty one, starts with a prefix of no characters.
    if (r.start == nullptr) {
      EXPECT_EQ(resource->GetContent(), "");
    } else {
      EXPECT_FALSE(resource->GetContent().empty());
      EXPECT_TRUE(resource->GetContent().starts_with(r.start));
    }
    for (const std::string& alias : r.aliases) {
      // Pointers are compared, so an alias has to give the very object found by title and not an
      // equal copy. Some rows list their own title as an alias, as "empty" does, and that lookup
      // must still work.
      EXPECT_EQ(TRedirectUtils::GetRedirectRule(alias), resource) << alias;
    }
  }
}

TEST(RedirectsTest, LooksResourcesUpByExactName) {
  EXPECT_EQ(TRedirectUtils::GetRedirectRule("noop.js"), TRedirectUtils::GetRedirectRule("noopjs"));
  // Names are case-sensitive, and an unknown or empty name gives a null pointer rather than an
  // exception.
  EXPECT_EQ(TRedirectUtils::GetRedirectRule("NOOPJS"), nullptr);
  EXPECT_EQ(TRedirectUtils::GetRedirectRule(""), nullptr);
  EXPECT_EQ(TRedirectUtils::GetRedirectRule("nowebrtc"), nullptr);
  // GIF data contains zero bytes, so the size would come out short if the content were ever
  // handled as a zero-terminated string.
  EXPECT_EQ(TRedirectUtils::GetRedirectRule("1x1-transparent.gif")->GetContent().size(), 37u);
  EXPECT_EQ(TRedirectUtils::GetRedirectRule("noopjs")->GetContent(), "(function() {})()");
}

TEST(RedirectsTest, ResourceNames) {
  EXPECT_TRUE(TRedirectUtils::IsRedirectResourceCompatibleWithAdg("noopjs"));
  EXPECT_TRUE(TRedirectUtils::IsRedirectResourceCompatibleWithAdg("blank-js"));  // an alias
  EXPECT_FALSE(TRedirectUtils::IsRedirectResourceCompatibleWithAdg("nowebrtc"));
  // This check takes a bare resource name. "noop.js" is a known alias, but with ":5" attached it
  // is a different string and is not found; the suffix is understood by the functions that take a
  // whole rule.
  EXPECT_FALSE(TRedirectUtils::IsRedirectResourceCompatibleWithAdg("noop.js:5"));
  EXPECT_FALSE(TRedirectUtils::IsRedirectResourceCompatibleWithAdg(""));
}

TEST(RedirectsTest, DialectTests) {
  // Each rule goes through all three checks and the answers are independent.
  // "redirect=click2load.html" passes the first two. "blank-js" passes the third when written
  // behind "rewrite=abp-resource:", yet "redirect=blank-js" passes none, although the library
  // knows that alias. A suffix must be a whole number, possibly negative: ":5" and ":-5" pass the
  // second check, ":x" does not. Comments, empty text and rules without a redirect fail
  // everywhere.
  const struct {
    const char* rule;
    bool adg;
    bool ubo;
    bool abp;
  } cases[] = {
      {"||a.example^$redirect=noopjs", true, false, false},
      {"||a.example^$redirect-rule=noopjs", true, false, false},
      {"||a.example^$script,redirect=noop.js:5", false, true, false},
      {"||a.example^$redirect=noop.js:-5", false, true, false},
      {"||a.example^$redirect=noop.js:x", false, false, false},
      {"||a.example^$redirect=googlesyndication.com/adsbygoogle.js", false, true, false},
      {"||a.example^$redirect=outbrain-widget.js", false, true, false},
      {"||a.example^$redirect=click2load.html", true, true, false},
      {"||a.example^$rewrite=abp-resource:blank-js", false, false, true},
      {"||a.example^$redirect=blank-js", false, false, false},
      {"||a.example^$redirect=nowebrtc.js", false, false,
       false},  // its title is not in the library
      {"||a.example^$redirect=", false, false, false},
      {"!||a.example^$redirect=noopjs", false, false, false},
      {"", false, false, false},
      {"||a.example^$script", false, false, false},
      {"||redirect=noopjs", false, false, false},  // no modifiers
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(TRedirectUtils::IsValidAdgRedirectRule(c.rule), c.adg);
    EXPECT_EQ(TRedirectUtils::IsUboRedirectCompatibleWithAdg(c.rule), c.ubo);
    EXPECT_EQ(TRedirectUtils::IsAbpRedirectCompatibleWithAdg(c.rule), c.abp);
  }
}

TEST(RedirectsTest, ConvertsRulesToTheStoredSyntax) {
  // Conversion swaps the resource name for its library title and drops the suffix, so "noop.js:5"
  // becomes "noopjs", while the other modifiers keep their places. "rewrite=abp-resource:" turns
  // into "redirect=", and "redirect-rule" stays as it is. Converting a foreign rule also spells
  // "xhr" out as "xmlhttprequest", but a rule that already uses a library title comes back
  // unchanged, "xhr" included. An empty result means that the rule was not converted, so callers
  // must check for it before using the text.
  const struct {
    const char* rule;
    const char* expected;
  } cases[] = {
      {"||ads.example^$script,redirect=noop.js:5", "||ads.example^$script,redirect=noopjs"},
      {"||ads.example^$xhr,redirect=noop.txt", "||ads.example^$xmlhttprequest,redirect=nooptext"},
      {"||ads.example^$redirect-rule=1x1.gif,image",
       "||ads.example^$redirect-rule=1x1-transparent.gif,image"},
      {"||ads.example^$script,redirect=googlesyndication.com/adsbygoogle.js",
       "||ads.example^$script,redirect=googlesyndication-adsbygoogle"},
      {"||ads.example^$redirect=googletagmanager_gtm.js",
       "||ads.example^$redirect=google-analytics"},
      {"||ads.example^$redirect=fuckadblock.js-3.2.0", "||ads.example^$redirect=prevent-fab-3.2.0"},
      {"||ads.example^$redirect=outbrain-widget.js", "||ads.example^$redirect="},
      {"||ads.example^$rewrite=abp-resource:blank-js", "||ads.example^$redirect=noopjs"},
      {"||ads.example^$script,rewrite=abp-resource:blank-mp3,domain=a.example",
       "||ads.example^$script,redirect=noopmp3-0.1s,domain=a.example"},
      {"||ads.example^$redirect=noopjs", "||ads.example^$redirect=noopjs"},
      {"||ads.example^$xhr,redirect-rule=noopjs", "||ads.example^$xhr,redirect-rule=noopjs"},
      {"||ads.example^$redirect=blank-js", ""},
      {"||ads.example^$redirect=nowebrtc.js", ""},  // its stored title is not in the library
      {"||ads.example^$script", ""},
      {"! ||ads.example^$redirect=noop.js", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(TRedirectUtils::ConvertRedirectToAdg(c.rule), c.expected);
  }
}

TEST(RedirectModifierTest, AcceptsLibraryNames) {
  const struct {
    const char* value;
    // Being an allowlist rule excuses an empty value and nothing else: "nowebrtc" is refused with
    // either setting.
    bool allowlist;
    const char* message;
  } cases[] = {
      {"noopjs", false, test::kNoError},
      {"1x1.gif", false, test::kNoError},
      {"noop.js", true, test::kNoError},
      {"nowebrtc", false, "$redirect modifier is invalid"},
      {"nowebrtc", true, "$redirect modifier is invalid"},
      {"NOOPJS", false, "$redirect modifier is invalid"},
      {"", false, "Invalid $redirect rule, redirect value must not be empty"},
      {"", true, test::kNoError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The constructor runs inside a lambda so that RulesErrorOf can turn its failure into a value
    // to compare with the table.
    EXPECT_EQ(test::RulesErrorOf([&] { TRedirectModifier modifier(c.value, c.allowlist, false); }),
              c.message);
  }
  const TRedirectModifier rule("noopjs", false, true);
  EXPECT_EQ(rule.GetValue(), "noopjs");
  EXPECT_TRUE(rule.IsRedirectRule());
  // Differs from the modifier above in the third argument alone, which is what IsRedirectRule
  // reports.
  EXPECT_FALSE(TRedirectModifier("noopjs", false, false).IsRedirectRule());
}

}  // namespace
}  // namespace veq
