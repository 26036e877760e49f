// Headless Chromium through the kit's explicit proxy with the core started by its exports: the
// core's start puts both roots into the user's NSS database, the page carries the manager script
// and not the ad script's work, and the content script hides the banner, also under the site's
// name with a trailing dot and in every coding Chromium decodes; a plain-HTTP page's blocked
// frame never reaches the site, nor does the blocked script of a site that a page sent a
// lower-case method. A site that no trusted authority signed stays an error: nothing is forged
// for it, and a host the rules filter is not passed raw either. svg and math before the head
// blind the editor to none of it, nor do blanks or a comment before a page's start, or a page
// that begins with its head, also as an object's or embed's document.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/system/spawn.h"
#include "tests/e2e/support/core_site_test.h"
#include "tests/http/headless_chromium.h"
#include "tests/kit/protocol/tls_origin.h"
#include "tests/support/file_io.h"

namespace veq::test {
namespace {

// The manager script's address in the page as Chromium shows it, once the script has taken its
// token out of the tag.
std::optional<std::string> ManagerAddress(const std::string& dom) {
  return SelfHostAddress(dom, "\" type=\"text/javascript\" src=\"", "\" inwhitelist=\"");
}

class ChromiumThroughCore : public CoreSiteTest {
 protected:
  TProcessResult Chromium(const std::string& url, const std::vector<std::string>& switches) {
    return RunChromium(core_.UserHome(), url, switches, core_.Proxy());
  }
};

TEST_F(ChromiumThroughCore, ShowsTheEditedPageWithTheBannerHidden) {
  for (const char* path : {TestSite::kIndex, TestSite::kCsp}) {
    SCOPED_TRACE(path);
    const TProcessResult result = Chromium(site_.HttpsUrl(path), {"--disable-quic", "--dump-dom"});
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    // The content script takes its own tag away once it ran; its style and the title tell.
    EXPECT_TRUE(ManagerAddress(result.Output)) << result.Output;
    EXPECT_NE(result.Output.find("<style>.banner {"), std::string::npos) << result.Output;
    EXPECT_EQ(result.Output.find(TestSite::kAdScriptMark), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find(std::string("<title>") + TestSite::kBannerHidden + "</title>"),
              std::string::npos)
        << result.Output;
  }
}

// What the site served while `visit` ran.
template <typename Visit>
std::vector<std::string> ServedDuring(const TestSite& site, Visit visit) {
  const std::size_t before = site.Served().size();
  visit();
  std::vector<std::string> served = site.Served();
  served.erase(served.begin(), served.begin() + static_cast<std::ptrdiff_t>(before));
  return served;
}

bool Holds(const std::vector<std::string>& served, const std::string& target) {
  return std::find(served.begin(), served.end(), target) != served.end();
}

// "www.test.example." is the same name to DNS, and to the rules.
TEST_F(ChromiumThroughCore, ANameWithATrailingDotIsFilteredAsTheName) {
  std::string url = site_.HttpUrl(TestSite::kIndex);
  url.insert(url.find(':', 7), ".");
  TProcessResult result;
  const std::vector<std::string> served = ServedDuring(site_, [&] {
    result = Chromium(url, {"--disable-quic", "--dump-dom"});
  });
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_TRUE(Holds(served, TestSite::kIndex)) << result.Output;
  EXPECT_FALSE(Holds(served, TestSite::kAdScript));
  EXPECT_EQ(result.Output.find(TestSite::kAdScriptMark), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("<style>.banner {"), std::string::npos) << result.Output;
}

// A page in any coding Chromium decodes is decoded, and edited, on its way: the manager script
// is there, the content script hid the banner, and the blocked script never reaches the site. One
// in a coding the kit cannot read is answered with an error page, never shown unedited.
TEST_F(ChromiumThroughCore, PagesInEveryCodingStayFiltered) {
  const struct {
    const char* path;
    bool filtered;
  } pages[] = {
      {TestSite::kXGzip, true},
      {TestSite::kGzipTwice, true},
      {TestSite::kZstd, true},
      {TestSite::kUnknownCoding, false},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.path);
    TProcessResult result;
    const std::vector<std::string> served = ServedDuring(site_, [&] {
      result = Chromium(site_.HttpsUrl(page.path), {"--disable-quic", "--dump-dom"});
    });
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_TRUE(Holds(served, page.path)) << result.Output;
    EXPECT_FALSE(Holds(served, TestSite::kAdScript));
    EXPECT_EQ(result.Output.find(TestSite::kAdScriptMark), std::string::npos) << result.Output;
    if (page.filtered) {
      EXPECT_TRUE(ManagerAddress(result.Output)) << result.Output;
      // The content script ran (it takes its own tag away): the banner's hiding style is there.
      EXPECT_NE(result.Output.find(".banner { display: none !important; }"), std::string::npos)
          << result.Output;
    } else {
      EXPECT_EQ(result.Output.find("Advertisement"), std::string::npos) << result.Output;
      EXPECT_NE(result.Output.find("could not filter this page"), std::string::npos)
          << result.Output;
    }
  }
}

// Over plain HTTP Chromium sends no Sec-Fetch headers, so a frame's load looks like a page's;
// the page named it as a frame, and a rule without $document keeps it from the site.
TEST_F(ChromiumThroughCore, APlainHttpPageGetsNoBlockedFrame) {
  TProcessResult result;
  const std::vector<std::string> served = ServedDuring(site_, [&] {
    result = Chromium(site_.HttpUrl(TestSite::kNews), {"--disable-quic", "--dump-dom"});
  });
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_TRUE(Holds(served, TestSite::kNews)) << result.Output;
  for (const std::string& target : served) {
    EXPECT_FALSE(target.starts_with(TestSite::kSponsor)) << target;
  }
}

// Script tags that are text to a browser (in title, noframes, textarea and noembed) are neither
// taken out by the $$script rule nor by their blocked sources, and their "</head>" is not the
// head's end: the page scripts land in the head Chromium builds.
TEST_F(ChromiumThroughCore, ReadsTextElementsAsTheBrowserDoes) {
  const TProcessResult result =
      Chromium(site_.HttpsUrl(TestSite::kTextElements), {"--disable-quic", "--dump-dom"});
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  const std::string& dom = result.Output;
  for (const char* text :
       {"<title>text&lt;script data-trap&gt;&lt;/script&gt;&lt;/head&gt;&lt;body&gt;</title>",
        "<noframes><script data-trap src=\"/ads/f.js\"></script></head></noframes>",
        "<textarea id=\"area\">&lt;script data-trap src=\"/ads/t.js\"&gt;&lt;/script&gt;"
        "&lt;/head&gt;</textarea>",
        "<noembed><script data-trap></script></head></noembed>"}) {
    EXPECT_NE(dom.find(text), std::string::npos) << text << "\n" << dom;
  }
  const std::size_t manager = dom.find("/manager.js?");
  ASSERT_NE(manager, std::string::npos) << dom;
  EXPECT_LT(dom.find("<head>"), manager) << dom;
  // The noframes text holds a "</head>" of its own: the head's end is the last one before the body.
  EXPECT_LT(manager, dom.rfind("</head>", dom.find("<body"))) << dom;
}

// A style in svg or math before the head, where a browser's tree makes it an SVG or MathML
// element (in an svg mi, a math title: no integration points), holds markup, not text: the page
// after it still gets the page scripts and the banner's hiding style.
TEST_F(ChromiumThroughCore, AStyleInForeignContentBeforeTheHeadHidesNoPage) {
  for (const char* path : {TestSite::kSvgMiStyle, TestSite::kMathTitleStyle}) {
    SCOPED_TRACE(path);
    const TProcessResult result = Chromium(site_.HttpsUrl(path), {"--disable-quic", "--dump-dom"});
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_TRUE(ManagerAddress(result.Output)) << result.Output;
    EXPECT_NE(result.Output.find(".banner { display: none !important; }"), std::string::npos)
        << result.Output;
    EXPECT_NE(result.Output.find(std::string("<title>") + TestSite::kBannerHidden + "</title>"),
              std::string::npos)
        << result.Output;
    EXPECT_EQ(result.Output.find(TestSite::kAdScriptMark), std::string::npos) << result.Output;
  }
}

// A page is a page however it begins: after 300,000 blanks or a 300 KB comment, as a head
// without a doctype or html tag, or after 4 MiB of blanks gzip'd, it gets the page scripts and
// the banner's hiding style as the plain page does; after the blanks as HTTP/1.0 with a length
// too, in the clear and over HTTPS.
TEST_F(ChromiumThroughCore, APageIsEditedWhateverComesBeforeItsStart) {
  for (const std::string& url :
       {site_.HttpsUrl(TestSite::kBlanksFirst), site_.HttpsUrl(TestSite::kCommentFirst),
        site_.HttpsUrl(TestSite::kHeadFirst), site_.HttpsUrl(TestSite::kGzipBlanksFirst),
        site_.HttpsUrl(TestSite::kHttp10BlanksFirst),
        site_.HttpUrl(TestSite::kHttp10BlanksFirst)}) {
    SCOPED_TRACE(url);
    const TProcessResult result = Chromium(url, {"--disable-quic", "--dump-dom"});
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_TRUE(ManagerAddress(result.Output)) << result.Output.substr(0, 4096);
    EXPECT_NE(result.Output.find(".banner { display: none !important; }"), std::string::npos)
        << result.Output.substr(0, 4096);
    EXPECT_NE(result.Output.find(std::string("<title>") + TestSite::kBannerHidden + "</title>"),
              std::string::npos)
        << result.Output.substr(0, 4096);
    EXPECT_EQ(result.Output.find(TestSite::kAdScriptMark), std::string::npos);
  }
}

// A head whose template holds 1.1 MiB, past what the editor holds, keeps the page edited: the
// page scripts go in before the template, where they run, not in its inert content; the banner is
// hidden and the scriptlet ran before the page's own last script. Plain and gzip'd (a few KiB).
TEST_F(ChromiumThroughCore, APaddedTemplateKeepsThePageEdited) {
  for (const char* path : {TestSite::kTemplatePadded, TestSite::kGzipTemplatePadded}) {
    SCOPED_TRACE(path);
    const TProcessResult result = Chromium(site_.HttpsUrl(path), {"--disable-quic", "--dump-dom"});
    ASSERT_EQ(result.ExitCode, 0) << result.Output.substr(0, 4096);
    // The template's 1.1 MiB stay out of the messages.
    const std::size_t html = result.Output.find("<html");
    ASSERT_NE(html, std::string::npos) << result.Output.substr(0, 4096);
    const std::string dom = result.Output.substr(html, result.Output.find("<template>") - html) +
                            result.Output.substr(result.Output.rfind("</template>"));
    EXPECT_TRUE(ManagerAddress(result.Output)) << dom;
    EXPECT_NE(dom.find(".banner { display: none !important; }"), std::string::npos) << dom;
    EXPECT_NE(dom.find(std::string("<title>") + TestSite::kBannerHidden + "</title>"),
              std::string::npos)
        << dom;
    EXPECT_NE(dom.find(TestSite::kScriptletMark), std::string::npos) << dom;
    EXPECT_EQ(dom.find(TestSite::kAdScriptMark), std::string::npos) << dom;
  }
}

// A UTF-16 page, after its byte-order mark or without one, reads as the site wrote it and is
// edited: the page scripts' tags went in in its own encoding, after the mark.
TEST_F(ChromiumThroughCore, AUtf16PageReadsAsWrittenAndIsEdited) {
  for (const char* path : {TestSite::kUtf16Marked, TestSite::kUtf16LeUnmarked}) {
    SCOPED_TRACE(path);
    const TProcessResult result = Chromium(site_.HttpsUrl(path), {"--disable-quic", "--dump-dom"});
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_NE(result.Output.find(std::string("Test site content. ") + TestSite::kUtf16Story),
              std::string::npos)
        << result.Output;
    EXPECT_TRUE(ManagerAddress(result.Output)) << result.Output;
    EXPECT_NE(result.Output.find(std::string("<title>") + TestSite::kBannerHidden + "</title>"),
              std::string::npos)
        << result.Output;
    EXPECT_EQ(result.Output.find(TestSite::kAdScriptMark), std::string::npos) << result.Output;
  }
}

// HTML in an object or an embed is a nested document a browser renders as a page: one without
// its doctype and html tag, or after 300,000 blanks, gets the page scripts and the banner's
// hiding style as in a frame.
TEST_F(ChromiumThroughCore, AnObjectOrEmbedDocumentIsEditedWhateverComesBeforeItsStart) {
  const TProcessResult result =
      Chromium(site_.HttpsUrl(TestSite::kNested), {"--disable-quic", "--dump-dom"});
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_NE(result.Output.find("<p id=\"nested\">embed/blanks-first.html:none:manager "
                               "embed/head-first.html:none:manager "
                               "object/blanks-first.html:none:manager "
                               "object/head-first.html:none:manager</p>"),
            std::string::npos)
      << result.Output;
}

// A page may send its own site a method that fetch leaves as written ("patch"), on a connection
// of its own: the request is read as any other, and the site stays filtered for the browser's
// next load (its blocked script never reaches the site).
TEST_F(ChromiumThroughCore, ALowerCaseMethodLeavesTheSiteFiltered) {
  TProcessResult patch;
  const std::vector<std::string> patchServed = ServedDuring(site_, [&] {
    patch = Chromium(site_.HttpsUrl(TestSite::kPatchFetch), {"--disable-quic", "--dump-dom"});
  });
  ASSERT_EQ(patch.ExitCode, 0) << patch.Output;
  ASSERT_TRUE(Holds(patchServed, TestSite::kPatchTarget)) << patch.Output;
  // The site got the method as the page wrote it.
  EXPECT_NE(patch.Output.find("<title>patch:200:patch</title>"), std::string::npos) << patch.Output;

  // Chromium is told to take any certificate, so that a connection passed raw would load the
  // page too.
  TProcessResult next;
  const std::vector<std::string> served = ServedDuring(site_, [&] {
    next = Chromium(site_.HttpsUrl(TestSite::kIndex),
                    {"--disable-quic", "--dump-dom", "--ignore-certificate-errors"});
  });
  ASSERT_EQ(next.ExitCode, 0) << next.Output;
  EXPECT_TRUE(Holds(served, TestSite::kIndex)) << next.Output;
  EXPECT_FALSE(Holds(served, TestSite::kAdScript));
  EXPECT_TRUE(ManagerAddress(next.Output)) << next.Output;
  EXPECT_NE(next.Output.find("<style>.banner {"), std::string::npos) << next.Output;
}

TEST_F(ChromiumThroughCore, LeavesAScreenshot) {
  const std::string png = core_.Folder() + "page.png";
  const TProcessResult result =
      Chromium(site_.HttpsUrl(TestSite::kIndex), {"--disable-quic", "--screenshot=" + png});
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_EQ(ReadFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  // For looking at by eye, beside the desktop program's screenshots.
  std::filesystem::create_directories(VEQ_GALLERY_DIR);
  std::filesystem::copy_file(png, std::string(VEQ_GALLERY_DIR) + "chromium-through-core.png",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST_F(ChromiumThroughCore, ClosingMidStreamLeavesTheCoreServing) {
  // Chromium is told to end once the site sends the huge page, so it closes while the body
  // is on its way.
  const int output = ::open((core_.Folder() + "chromium.out").c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t chromium = StartChromium(core_.UserHome(), site_.HttpsUrl(TestSite::kHuge),
                                       {"--disable-quic", "--dump-dom"}, core_.Proxy(), output);
  ::close(output);
  ASSERT_GT(chromium, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool sending = false;
  while (!sending && std::chrono::steady_clock::now() < deadline) {
    const std::vector<std::string> served = site_.Served();
    sending = std::find(served.begin(), served.end(), TestSite::kHuge) != served.end();
    if (!sending) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(chromium, SIGTERM);
  if (WaitForExit(chromium, 60000) == -1) {
    ::kill(chromium, SIGKILL);
    WaitForExit(chromium, -1);
  }
  ASSERT_TRUE(sending) << ReadFile(core_.Folder() + "chromium.out");

  const CurlTransfer page = GetOverTls(site_.HttpsUrl(TestSite::kIndex), AsNavigation());
  ASSERT_EQ(page.ExitCode, 0) << page.Messages;
  EXPECT_NE(page.Body.find("<div class=\"banner\">"), std::string::npos);
  EXPECT_TRUE(FindPageScripts(page.Body)) << page.Body;
}

TEST_F(ChromiumThroughCore, ShowsTheCertificateErrorOfAnUntrustedSite) {
  TempDir authorityDir;
  const TestAuthority unknown(authorityDir.Path());  // trusted by nobody
  const TlsOrigin untrusted(unknown, OriginCert::SelfSigned, TestSite::kHost);
  const std::string url =
      std::string("https://") + TestSite::kHost + ":" + std::to_string(untrusted.Port()) + "/";
  const TProcessResult result = Chromium(url, {"--disable-quic", "--dump-dom"});
  EXPECT_EQ(result.Output.find(TlsOrigin::Body()), std::string::npos) << result.Output;
  // The host is one the rules filter: refused, never passed raw past them.
  EXPECT_NE(result.Output.find("ERR_SSL"), std::string::npos) << result.Output;
}

}  // namespace
}  // namespace veq::test
