// The page filter: where the script tags go, which metas it rewrites, what it removes and counts,
// and how it makes source URLs absolute.

#include "http/html/html_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/text/string_utils.h"
#include "http/csp/csp.h"
#include "http/html/html_editor.h"
#include "http/transactions/filter_context.h"
#include "kit/abi/veqkit.h"
#include "rules/network_rule.h"
#include "tests/http/html/fake_html_filter_host.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

// Goes to each filter and is expected back in both script tags. MetaRewrites also passes it to
// Tcsp::RewritePolicy, so the policy expected there is built with the same nonce as the tags.
constexpr const char* kNonce = "N0nceN0nceN0nce0";

// Describes the page that a filter is told about. The URL says https whatever `secure` is, so a
// test that passes false shows that a made URL takes its scheme from IsSecure and not from the
// page's URL.
THtmlPageInfo PageInfo(std::string host = "www.page.example", bool secure = true) {
  THtmlPageInfo info;
  info.Host = host;
  info.Site = host.starts_with("www.") ? host.substr(4) : host;
  info.URL = "https://" + host + "/a/b.html";
  // Stays the same when a test passes another host, so Host and RequestHost can differ.
  info.RequestHost = "www.page.example";
  info.AppFilename = "/usr/lib/chromium/chromium";
  info.IsSecure = secure;
  info.IsNavigation = true;
  return info;
}

// The content script's tag, compared byte for byte. The caller passes the host already
// percent-encoded, since it stands both in the domain parameter and inside the encoded page URL.
// The ampersands between parameters are written as entities because the whole address is an
// attribute value.
std::string ContentTag(const std::string& encodedHost = "www.page.example") {
  return "<script src=\"//local.tessaline.test/veq.js?domain=" + encodedHost +
         "&amp;tm=1700000000&amp;app=%2Fusr%2Flib%2Fchromium%2Fchromium&amp;url=https%3A%2F%2F" +
         encodedHost + "%2Fa%2Fb.html\" nonce=\"" + kNonce +
         "\" type=\"text/javascript\"></script>";
}

// The manager's tag. Its time and guid are constants, so the comparison needs a host that gives
// the same time and token on each run; only inwhitelist follows the argument.
std::string ManagerTag(bool allowlisted) {
  return std::string("<script nonce=\"") + kNonce +
         "\" type=\"text/javascript\" src=\"//local.tessaline.test/manager.js?tm=1700000000&amp;"
         "lg=true\" guid=\"0123456789abcdef0123456789abcdef\" inwhitelist=\"" +
         (allowlisted ? "true" : "false") + "\" autohide=\"false\"></script>";
}

// Holds what a filter needs. gtest makes it anew for each test, but the rows of a table inside one
// test share it, so a row that changes the host or the context must set the flags again or make a
// new context.
class HtmlFilterTest : public ::testing::Test {
 protected:
  // Runs one whole-body edit with a new filter and returns the edited page. The filter stays in
  // filter_ afterwards, so that a test can ask for IsModified or call ReportBlockedRules. What the
  // host recorded stays too, and grows with the next call.
  std::string Edit(const std::string& body, THtmlPageInfo info = PageInfo(),
                   std::string referrerPolicy = "") {
    filter_ = std::make_unique<THtmlFilter>(host_, std::move(referrerPolicy), TCosmeticRuleList{},
                                            context_, std::move(info), kNonce);
    std::string output;
    // The editor is a temporary that lives until the end of this statement; StartEdit has run the
    // whole edit into `output` by then.
    THtmlEditor(body, output, TEncoding::Utf8(), *filter_).StartEdit();
    return output;
  }
  // The same page streamed in chunks of `size` bytes.
  std::string EditStreamed(const std::string& body, std::size_t size) {
    // Replaces the filter of an earlier Edit, so questions about that edit must be asked before
    // this call.
    filter_ =
        std::make_unique<THtmlFilter>(host_, "", TCosmeticRuleList{}, context_, PageInfo(), kNonce);
    const auto editor = THtmlEditor::CreateStreaming(TEncoding::Utf8(), *filter_);
    std::string output;
    // The last chunk may be shorter, as substr stops at the end of the body: 12 bytes in chunks of
    // 5 go in as 5, 5 and 2.
    for (std::size_t at = 0; at < body.size(); at += size) {
      output += editor->Feed(body.substr(at, size));
    }
    // Finish ends the input and gives the rest of the output, so its text must follow everything
    // that Feed returned.
    return output + editor->Finish("");
  }

  // Stands for the program around the filter: tests set its switches before an edit and read its
  // records after it.
  test::FakeHtmlFilterHost host_;
  IFilterContextPtr context_ = std::make_shared<TFilterContext>();
  // Declared after host_ and context_, so it is destroyed before them.
  std::unique_ptr<THtmlFilter> filter_;
};

// Each row compares the whole page, so tags put twice or in the wrong place fail it. They go
// before the first script, link or noscript, or else before the end of the head. For a fetch's
// answer the first doctype or html decides: when that one stands inside another element, a later
// one at the top level no longer starts the filter.
TEST_F(HtmlFilterTest, WhereTheTagsGo) {
  // Both tags go in at one place, the content script first and the manager directly after it.
  const std::string tags = ContentTag() + ManagerTag(false);
  const struct {
    const char* name;
    std::string page;
    std::string expected;
    bool navigation = true;  // else a fetch's answer, which starts only at a doctype or html
    bool xml = false;        // an XHTML page load, whose parser makes no head of its own
  } cases[] = {
      {"before the first script after the title",
       "<!DOCTYPE html><html><head><title>t</title><script>a()</script></head></html>",
       "<!DOCTYPE html><html><head><title>t</title>" + tags + "<script>a()</script></head></html>"},
      {"before a link", "<html><head><meta charset=utf-8><link rel=x></head></html>",
       "<html><head><meta charset=utf-8>" + tags + "<link rel=x></head></html>"},
      {"before a noscript", "<html><body><noscript>n</noscript></body></html>",
       "<html><body>" + tags + "<noscript>n</noscript></body></html>"},
      {"once only", "<html><head><script>a()</script><link></head></html>",
       "<html><head>" + tags + "<script>a()</script><link></head></html>"},
      {"not inside a title; before </head> instead",
       "<html><head><title>a<link>b</title><meta name=x></head></html>",
       "<html><head><title>a<link>b</title><meta name=x>" + tags + "</head></html>"},
      {"after a leading comment", "<!-- c --><html><head></head></html>",
       "<!-- c --><html><head>" + tags + "</head></html>"},
      {"a fetch's page that starts with body never starts",
       "<body><script src=\"/ads/x.js\"></script><head></head></body>",
       "<body><script src=\"/ads/x.js\"></script><head></head></body>", false},
      {"a fetch's page without an insertion point", "<html><p>x</p></html>",
       "<html><p>x</p></html>", false},
      {"a <doctype> tag without \"!\" starts no fetch's page", "<doctype><head></head><html>",
       "<doctype><head></head><html>", false},
      {"a fetch's page whose first doctype is inside another element never starts",
       "<head><!DOCTYPE html><script>a()</script></head><!DOCTYPE html><script>b()</script>",
       "<head><!DOCTYPE html><script>a()</script></head><!DOCTYPE html><script>b()</script>",
       false},
      {"nor one whose first html is", "<p><html></p><html><script>b()</script>",
       "<p><html></p><html><script>b()</script>", false},
      {"nor one whose first html is in a head that text then ends",
       "<head><html><<script>a()</script><!DOCTYPE html><script>b()</script>",
       "<head><html><<script>a()</script><!DOCTYPE html><script>b()</script>", false},
      // A page load is a page whatever it begins with.
      {"a page load that starts with body, its blocked script taken out",
       "<body><script src=\"/ads/x.js\"></script><head></head></body>",
       "<body>" + tags + "<head></head></body>"},
      {"a page load without an insertion point", "<html><p>x</p></html>",
       "<html>" + tags + "<p>x</p></html>"},
      {"an XHTML page load goes to its head", "<?xml version=\"1.0\"?><p>x</p><html><head></head>",
       "<?xml version=\"1.0\"?><p>x</p><html><head>" + tags + "</head>", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so the flags of a fetch or XHTML row do not reach the next one.
    THtmlPageInfo info = PageInfo();
    info.IsNavigation = c.navigation;
    info.IsXml = c.xml;
    EXPECT_EQ(Edit(c.page, info), c.expected);
    // Rows whose expected text equals the page check the other direction: an edit that puts
    // nothing in must not report the page as modified.
    EXPECT_EQ(filter_->IsModified(), c.expected != c.page);
  }
}

// Pages that leave out parts: the tags go inside the head, where what it cannot hold ends it, or
// at the start of the body, before the first script, never inside another tag nor before the
// doctype, whole or streamed.
TEST_F(HtmlFilterTest, TagsOfPagesWithoutHeadOrBodyTags) {
  const std::string tags = ContentTag() + ManagerTag(false);
  // The UTF-8 byte-order mark. The row that uses it expects the mark to remain the page's first
  // bytes, with the tags far behind it in the head.
  const std::string bom = "\xEF\xBB\xBF";
  // In the row with neither an end of head nor a body, the p cannot stand in a head, so the tags
  // go right before it. With a body tag but no head tag they become the body's first content
  // instead.
  const struct {
    const char* name;
    std::string page;
    std::string expected;
  } cases[] = {
      {"no </head>, a body",
       "<!DOCTYPE html><html><head><title>t</title><meta charset=utf-8><body><p>x</p></body>"
       "</html>",
       "<!DOCTYPE html><html><head><title>t</title><meta charset=utf-8>" + tags +
           "<body><p>x</p></body></html>"},
      {"no </head>, a script in the body",
       "<html><head><title>t</title><body class=b><script>a()</script></body></html>",
       "<html><head><title>t</title>" + tags + "<body class=b><script>a()</script></body></html>"},
      {"no </head>, no body", "<html><head><title>t</title><p>x</p></html>",
       "<html><head><title>t</title>" + tags + "<p>x</p></html>"},
      {"an empty head without its end", "<!DOCTYPE html><html><head></html>",
       "<!DOCTYPE html><html><head>" + tags + "</html>"},
      {"a head that closes itself", "<html><head/><body>x</body></html>",
       "<html><head/>" + tags + "<body>x</body></html>"},
      {"no <head>", "<!DOCTYPE html><html><body><p>x</p></body></html>",
       "<!DOCTYPE html><html><body>" + tags + "<p>x</p></body></html>"},
      {"no <body>", "<html><head><title>t</title></head><p>x</p></html>",
       "<html><head><title>t</title>" + tags + "</head><p>x</p></html>"},
      {"neither <head> nor <body>: where the head is made",
       "<!DOCTYPE html><html><p>x</p><script>a()</script></html>",
       "<!DOCTYPE html><html>" + tags + "<p>x</p><script>a()</script></html>"},
      {"a body tag that ends the page", "<html><body>", "<html><body>" + tags},
      {"a doctype, comments and a mark before <html>",
       bom + "<!DOCTYPE html>\n<!-- a -->\n<html><!-- b --><head><title>t</title><body>x</body>" +
           "</html>",
       bom + "<!DOCTYPE html>\n<!-- a -->\n<html><!-- b --><head><title>t</title>" + tags +
           "<body>x</body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Edit(c.page), c.expected);
    // Asked before the loop below, since EditStreamed puts another filter into filter_.
    EXPECT_TRUE(filter_->IsModified());
    // Chunks of one byte cut inside each tag name, comment mark and the byte-order mark; chunks of
    // five begin and end at varying points. Both must give the same bytes as the whole edit.
    for (const std::size_t size : {std::size_t{1}, std::size_t{5}}) {
      SCOPED_TRACE("chunks of " + std::to_string(size));
      EXPECT_EQ(EditStreamed(c.page, size), c.expected);
    }
  }
}

// Checks the five conditions that choose the tags. An allowlisted or ignored page loses the
// content tag, the manager needs its own switch and the right to change settings, and without the
// desktop program neither tag is written. An ignored page's manager still says inwhitelist false,
// as that attribute follows the allowlist alone.
TEST_F(HtmlFilterTest, WhichTagsAPageGets) {
  const struct {
    const char* name;
    bool manager;
    bool guiOnline;
    bool allowlisted;
    bool ignored;
    bool mayChangeSettings;
    std::string tags;
  } cases[] = {
      {"both", true, true, false, false, true, ContentTag() + ManagerTag(false)},
      {"content only without the manager", false, true, false, false, true, ContentTag()},
      {"an allowlisted page: the manager, told so", true, true, true, false, true,
       ManagerTag(true)},
      {"a bypassed page: the manager", true, true, false, true, true, ManagerTag(false)},
      {"no desktop program: none", true, false, false, false, true, ""},
      // Its token changes the user's rules, which the pipe does not let this user change.
      {"a program of a user outside the group: content only", true, true, false, false, false,
       ContentTag()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each switch is written for each row, because the rows share host_.
    host_.manager = c.manager;
    host_.guiOnline = c.guiOnline;
    host_.mayChangeSettings = c.mayChangeSettings;
    // A new context drops both flags of the row before.
    context_ = std::make_shared<TFilterContext>();
    context_->SetIsWhitelisted(c.allowlisted);
    context_->SetIsIgnored(c.ignored);
    // With an empty `tags` the expected page is the input itself.
    EXPECT_EQ(Edit("<html><head></head></html>"), "<html><head>" + c.tags + "</head></html>");
  }
}

TEST_F(HtmlFilterTest, TheManagerCarriesTheTokenOfItsOwnPage) {
  Edit("<html><head></head></html>", PageInfo("shop.example"));
  EXPECT_EQ(host_.tokenPages, std::vector<std::string>{"https://shop.example/a/b.html"});
}

// Puts each meta before the insertion point and checks which metas are matched, what is rewritten
// and how the values are quoted.
TEST_F(HtmlFilterTest, MetaRewrites) {
  // The expected policy comes from the rewriting function itself. The test thus checks that the
  // filter hands over the decoded text and writes the result into the tag, not what a rewritten
  // policy looks like.
  const std::string csp = Tcsp::RewritePolicy("script-src 'self' https://a.example", kNonce);
  // If the policy came back unchanged, the CSP row could not tell a rewritten value from a copied
  // one.
  ASSERT_NE(csp, "script-src 'self' https://a.example");
  // The value stands in double quotes, yet the filter is expected to write its single quotes as
  // entities too.
  const std::string cspAttribute = TStringUtils::replaceAll(csp, "'", "&apos;");
  // Goes into the expected tag without escaping, so its row relies on this policy having no
  // character that the filter would escape.
  const std::string trustedTypes = Tcsp::RewritePolicy("a", kNonce);
  const std::string head = "<html><head>";
  // The script gives the tags their place, so they come after the meta and leave its text apart.
  const std::string tail = "<script></script></head></html>";
  const std::string tags = ContentTag() + ManagerTag(false);
  // In the CSP row numeric entities are decoded first; the line feed and the blank after it then
  // count as the one separator of the plain policy above. That row keeps no other attribute, so id
  // is gone. The Trusted Types row keeps name and id but not data-report-to, and the referrer row
  // keeps the name with its blanks and capitals although it was matched without them.
  const struct {
    const char* name;
    std::string meta;
    std::string referrerPolicy;
    std::string expected;
  } cases[] = {
      {"a CSP meta, http-equiv in lower case, entities decoded",
       "<meta http-equiv=\"content-security-policy\" id=m "
       "content=\"script-src &#39;self&#39;&#10; https://a.example\">",
       "", "<meta http-equiv=\"Content-Security-Policy\" content=\"" + cspAttribute + "\">"},
      {"a Trusted Types meta keeps its other attributes",
       "<meta name=\"Trusted-Types\" data-report-to=r content=\"a\" id=\"x'y\">", "",
       "<meta content=\"" + trustedTypes + "\" name='Trusted-Types' id='x&#39;y'>"},
      {"a referrer meta with a rule's policy", "<meta name=\" Referrer \" content=\"unsafe-url\">",
       "no-referrer", "<meta content=\"no-referrer\" name=' Referrer '>"},
      {"a rule's policy is escaped", "<meta name=referrer content=x>", "a\"><b",
       "<meta content=\"a&quot;&gt;&lt;b\" name='referrer'>"},
      {"a referrer meta without a rule stays", "<meta name=referrer content=origin>", "",
       "<meta name=referrer content=origin>"},
      {"other metas stay", "<meta name=viewport content=x>", "", "<meta name=viewport content=x>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Edit(head + c.meta + tail, PageInfo(), c.referrerPolicy),
              head + c.expected + tags + tail);
  }
}

// The script and the image have /ads/ paths, which get such elements removed on other pages. Here
// both stay, and the empty list of sources shows that the host is not even asked about them.
TEST_F(HtmlFilterTest, AnAllowlistedPageIsOnlyGivenTheManagerAndItsMetasRewritten) {
  // Must come before Edit, which runs the whole page under the context as it is then.
  context_->SetIsWhitelisted(true);
  const std::string page =
      "<html><head><meta http-equiv=Content-Security-Policy content=\"img-src 'none'\">"
      "<script src=\"/ads/a.js\"></script></head><body><img src=\"/ads/b.png\"></body></html>";
  // The policy is rewritten with the nonce even on this page, as the manager's tag carries that
  // nonce.
  const std::string policy =
      TStringUtils::replaceAll(Tcsp::RewritePolicy("img-src 'none'", kNonce), "'", "&apos;");
  EXPECT_EQ(Edit(page),
            "<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">" +
                ManagerTag(true) +
                "<script src=\"/ads/a.js\"></script></head><body><img src=\"/ads/b.png\"></body>"
                "</html>");
  // Rules reach the count only through this call, so without it the empty count below would prove
  // nothing.
  filter_->ReportBlockedRules();
  EXPECT_TRUE(host_.counted.empty());
  EXPECT_TRUE(host_.sources.empty());
}

// The blocked script is the first insertion point: it is taken out and the tags stand where it
// was, before the script that stays. The image without a source is left alone and not asked about,
// so five elements give four sources.
TEST_F(HtmlFilterTest, BlockedScriptsAndImagesAreRemovedAndCountedOnceAtTheEnd) {
  const std::string page =
      "<html><head><script src=\"/ads/a.js\"></script><script src=\"ok.js\"></script></head>"
      "<body><img src=\"//cdn.example/ads/b.png\"><img src=\"c.png\"><img></body></html>";
  EXPECT_EQ(Edit(page), "<html><head>" + ContentTag() + ManagerTag(false) +
                            "<script src=\"ok.js\"></script></head><body><img src=\"c.png\">"
                            "<img></body></html>");
  // The host sees absolute URLs in page order. The source with two leading slashes takes the
  // page's https, and the others take the page's host as well.
  EXPECT_EQ(host_.sources,
            (std::vector<std::string>{
                "https://www.page.example/ads/a.js", "https://www.page.example/ok.js",
                "https://cdn.example/ads/b.png", "https://www.page.example/c.png"}));
  EXPECT_EQ(host_.frameMatches, 1) << "the page's frame rule is asked for once";
  EXPECT_TRUE(host_.counted.empty()) << "nothing is counted before the edit completes";
  filter_->ReportBlockedRules();
  const std::vector<std::pair<std::string, std::string>> counted = {{"page.example", "/ads/*.js"},
                                                                    {"page.example", "/ads/*.png"}};
  EXPECT_EQ(host_.counted, counted);
  // Only rules that matched are kept in the context; ok.js and c.png leave nothing there.
  EXPECT_EQ(context_->GetConsideredRules(), (std::vector<std::string>{"/ads/*.js", "/ads/*.png"}));
}

// The host learns each frame's source, so that the frame's own load can be typed as a frame.
TEST_F(HtmlFilterTest, FrameSourcesAreToldToTheHost) {
  // The second iframe has no source, so nothing is told for it. The last source begins with /ads/
  // and is told like the first one.
  const std::string page =
      "<html><head></head><body><iframe src=\"http://blocked.test/f.html\"></iframe>"
      "<iframe></iframe><frameset><frame src=\"/ads/frame.html\"></frameset></body></html>";
  EXPECT_NE(Edit(page).find("<iframe src=\"http://blocked.test/f.html\">"), std::string::npos)
      << "the frame stays; its load is judged as a frame";
  // Each pair holds the page's URL and then the frame's source made absolute, in page order.
  const std::vector<std::pair<std::string, std::string>> frames = {
      {"https://www.page.example/a/b.html", "http://blocked.test/f.html"},
      {"https://www.page.example/a/b.html", "https://www.page.example/ads/frame.html"}};
  EXPECT_EQ(host_.frames, frames);
}

// Builds its own filter, because Edit makes and runs one in a single call and leaves no moment to
// set the frame rule in between.
TEST_F(HtmlFilterTest, AFrameRuleGivenIsTheOneSourcesAreMatchedUnder) {
  const INetworkRulePtr frameRule = std::make_shared<TNetworkRule>("@@||page.example^", 1, 0);
  THtmlFilter filter(host_, "", TCosmeticRuleList{}, context_, PageInfo(), kNonce);
  filter.SetFrameRule(frameRule);
  std::string output;
  THtmlEditor(
      "<html><head></head><body><script src=\"/a.js\"></script>"
      "<img src=\"/b.png\"></body></html>",
      output, TEncoding::Utf8(), filter)
      .StartEdit();
  // Without a given rule the host is asked once for a page, as the test of blocked scripts and
  // images counts.
  EXPECT_EQ(host_.frameMatches, 0) << "the host is not asked for it again";
  // Compares pointers, one for each source: the script and the image must both be matched under
  // this very object, not under an equal copy.
  EXPECT_EQ(host_.sourceFrameRules, (std::vector<INetworkRulePtr>{frameRule, frameRule}));
}

// Written raw, the quote in this host would end the src value and the bracket after it the tag,
// and a script of its own would follow. The expected tag has %22, %3E and %3C instead, both in the
// domain parameter and in the page URL.
TEST_F(HtmlFilterTest, OutsideTextStaysInsideTheTagValues) {
  const std::string host = "a.example\"><script>";
  const std::string output = Edit("<html><head></head></html>", PageInfo(host));
  const std::string encoded = "a.example%22%3E%3Cscript%3E";
  EXPECT_EQ(output, "<html><head>" + ContentTag(encoded) + ManagerTag(false) + "</head></html>");
  EXPECT_EQ(output.find(host), std::string::npos);
}

// The language comes from the html tag's lang, cut to its first part: pt-BR enables pt. The three
// letters of eng enable nothing and are not cut to en. With auto language off, or on an
// allowlisted page, nothing is enabled either.
TEST_F(HtmlFilterTest, PageLanguage) {
  const struct {
    const char* lang;
    bool autoLanguage;
    bool allowlisted;
    std::vector<std::string> enabled;
  } cases[] = {
      {"pt-BR", true, false, {"pt"}}, {"de", true, false, {"de"}}, {"eng", true, false, {}},
      {"pt-BR", false, false, {}},    {"pt-BR", true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + (c.autoLanguage ? "" : " without auto language") +
                 (c.allowlisted ? " allowlisted" : ""));
    // The host keeps this list from row to row, so the pt of the first row would otherwise show up
    // in the second.
    host_.languages.clear();
    host_.autoLanguage = c.autoLanguage;
    context_ = std::make_shared<TFilterContext>();
    context_->SetIsWhitelisted(c.allowlisted);
    Edit(std::string("<html lang=\"") + c.lang + "\"><head></head></html>");
    EXPECT_EQ(host_.languages, c.enabled);
  }
}

// An empty source stays empty, and one with a scheme but no host becomes empty. A full URL comes
// back as written, capitals in its scheme included. Two leading slashes need only the scheme,
// which follows IsSecure. The rest is joined to the host's root, so js/a.js and /js/a.js give the
// same URL, and a leading .. is kept as it stands.
TEST_F(HtmlFilterTest, MakeAbsoluteUrl) {
  const struct {
    const char* src;
    bool secure;
    const char* expected;
  } cases[] = {
      {"", true, ""},
      {"https://cdn.example/a.js", true, "https://cdn.example/a.js"},
      {"HTTP://cdn.example/a.js", true, "HTTP://cdn.example/a.js"},
      {"http://", true, ""},
      {"https:///a.js", true, ""},
      {"//cdn.example/a.js", true, "https://cdn.example/a.js"},
      {"//cdn.example/a.js", false, "http://cdn.example/a.js"},
      {"/js/a.js", true, "https://www.page.example/js/a.js"},
      {"js/a.js", true, "https://www.page.example/js/a.js"},
      {"js/a.js", false, "http://www.page.example/js/a.js"},
      {"../a.js", true, "https://www.page.example/../a.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.src) + (c.secure ? " on https" : " on http"));
    // Made for each row, because the page info is given at construction; MakeAbsoluteUrl works
    // without an edit having run.
    THtmlFilter filter(host_, "", {}, context_, PageInfo("www.page.example", c.secure), kNonce);
    EXPECT_EQ(filter.MakeAbsoluteUrl(c.src), c.expected);
  }
}

TEST_F(HtmlFilterTest, WhichPagesMayBeFiltered) {
  test::RecordingKit kit;
  const struct {
    const char* host;
    bool manager;
    bool guiOnline;
    bool allowlisted;
    bool expected;
  } cases[] = {
      {"page.example", true, true, false, true},
      {"nottessaline.test", true, true, false, true},
      {"tessaline.test", true, true, false, false},
      {"www.tessaline.test", true, true, false, false},
      {"local.tessaline.test", true, true, false, false},
      {"page.example", false, true, false, true},
      {"page.example", false, true, true, false},
      {"page.example", true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.manager ? " manager" : "") + (c.guiOnline ? " gui" : "") +
                 (c.allowlisted ? " allowlisted" : ""));
    host_.manager = c.manager;
    host_.guiOnline = c.guiOnline;
    context_ = std::make_shared<TFilterContext>();
    context_->SetIsWhitelisted(c.allowlisted);
    // The page's host is given in the Host header alone; the request line names only a path.
    const IHttpMessagePtr message = test::MakeMessage(PF_OBJECT_HTTP_REQUEST, "GET / HTTP/1.1\r\n",
                                                      std::string("Host: ") + c.host + "\r\n\r\n");
    EXPECT_EQ(THtmlFilter::CanFilterPage(*message, context_, host_), c.expected);
  }
}

// HTML answers to a document, an object or an XHR load get a filter, and a charset after the media
// type does not matter. A script's answer gets none even when it is labelled text/html, nor does a
// request or an empty body.
TEST_F(HtmlFilterTest, WhichResponsesGetAFilter) {
  test::RecordingKit kit;
  // One byte more than 30 MiB, as 30 * 1024 * 1024 is 31457280.
  const std::string big(31457281, ' ');
  const struct {
    const char* name;
    int objectType;
    TRequestType type;
    const char* contentType;
    std::string body;
    bool expected;
  } cases[] = {
      {"a document", PF_OBJECT_HTTP_RESPONSE, TRequestType::Document, "text/html", "<html>", true},
      {"an HTML object", PF_OBJECT_HTTP_RESPONSE, TRequestType::Object, "text/html", "<p>", true},
      {"HTML for a script", PF_OBJECT_HTTP_RESPONSE, TRequestType::XmlHttpRequest,
       "text/html; charset=utf-8", "<p>", true},
      {"JSON for a script", PF_OBJECT_HTTP_RESPONSE, TRequestType::XmlHttpRequest,
       "application/json", "{}", false},
      {"a script", PF_OBJECT_HTTP_RESPONSE, TRequestType::Script, "text/html", "<p>", false},
      {"an XHR request", PF_OBJECT_HTTP_REQUEST, TRequestType::XmlHttpRequest, "text/html", "<p>",
       false},
      {"no body", PF_OBJECT_HTTP_RESPONSE, TRequestType::Document, "text/html", "", false},
      // A page of any length: past the whole-body editor's bound it is edited in steps.
      {"over 30 MiB", PF_OBJECT_HTTP_RESPONSE, TRequestType::Document, "text/html", big, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The start line follows the object type, so the request row holds a proper request and is
    // refused for being one.
    const bool response = c.objectType == PF_OBJECT_HTTP_RESPONSE;
    const IHttpMessagePtr message = test::MakeMessage(
        c.objectType, response ? "HTTP/1.1 200 OK\r\n" : "GET / HTTP/1.1\r\n",
        std::string("Host: page.example\r\nContent-Type: ") + c.contentType + "\r\n\r\n");
    // Set directly, so each row chooses the load's type apart from its Content-Type.
    message->SetRequestType(c.type);
    message->GetContent()->SetContentBytes(c.body);
    EXPECT_EQ(THtmlFilter::CreateForResponse(message.get(), context_, host_), c.expected);
  }
  // A null message is accepted input and gives no filter.
  EXPECT_FALSE(THtmlFilter::CreateForResponse(nullptr, context_, host_));
}

}  // namespace
}  // namespace veq
