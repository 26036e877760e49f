// curl through the kit's explicit proxy with the core started by its exports: the site's page
// edited, its ad script blocked and counted, the page scripts served by the self host, the
// manager over TLS under the core's own root, block pages that give nothing away, request
// logging, and the same over HTTP/2.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/text/text_case.h"
#include "tests/e2e/support/core_site_test.h"

namespace veq::test {
namespace {

using std::chrono::seconds;
using CurlThroughCoreTest = CoreSiteTest;

TEST_F(CurlThroughCoreTest, EditsThePageAndBlocksTheAdScriptOverHttpAndHttps) {
  std::uint64_t blocked = 0;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "HTTPS" : "HTTP");
    const auto url = [&](const char* path) {
      return tls ? site_.HttpsUrl(path) : site_.HttpUrl(path);
    };
    const std::size_t messagesBefore = core_.Messages().size();
    const CurlTransfer script =
        tls ? GetOverTls(url(TestSite::kAdScript)) : Get(url(TestSite::kAdScript));
    ASSERT_EQ(script.ExitCode, 0) << script.Messages;
    EXPECT_NE(script.Head.find("HTTP/1.1 500 Request Blocked"), std::string::npos) << script.Head;
    EXPECT_NE(script.Head.find("text/javascript"), std::string::npos) << script.Head;
    EXPECT_EQ(script.Body, kBlockedScript);
    // The first block is counted alone; later counts only grow (the page scripts count too).
    const std::optional<std::uint64_t> counted = core_.WaitForBlockedCount(
        [&](std::uint64_t count) { return tls ? count > blocked : count == 1; }, messagesBefore);
    ASSERT_TRUE(counted) << "no AllBlocked for the block";
    blocked = *counted;

    const CurlTransfer page = tls ? GetOverTls(url(TestSite::kIndex), AsNavigation())
                                  : Get(url(TestSite::kIndex), AsNavigation());
    ASSERT_EQ(page.ExitCode, 0) << page.Messages;
    EXPECT_NE(page.Head.find("x-veq-active"), std::string::npos) << page.Head;
    const std::optional<PageScripts> scripts = FindPageScripts(page.Body);
    ASSERT_TRUE(scripts) << page.Body;
    EXPECT_NE(scripts->Content.find("domain=www.test.example"), std::string::npos);

    // Asked as the page's script tag asks: with the page as its Referer.
    const CurlTransfer content =
        Get("http:" + scripts->Content, {"--referer", url(TestSite::kIndex)});
    ASSERT_EQ(content.ExitCode, 0) << content.Messages;
    EXPECT_NE(content.Body.find(".banner"), std::string::npos) << content.Body.substr(0, 2000);

    const CurlTransfer manager = Get("https:" + scripts->Manager, {"--cacert", core_.OwnRootPem()});
    ASSERT_EQ(manager.ExitCode, 0)
        << "the self host verifies against the core's own root: " << manager.Messages;
    EXPECT_FALSE(manager.Body.empty());
  }
  // The site never saw the blocked script.
  for (const std::string& target : site_.Served()) EXPECT_NE(target, TestSite::kAdScript);
}

// The one-time value of a block page's "Proceed Anyway" (in its configuration, JSON text in a
// script string): "" when the page carries none.
std::string ProceedTicket(const std::string& page) {
  const std::string key = R"(proceedTicket\":\")";
  const std::size_t at = page.find(key);
  if (at == std::string::npos) return {};
  const std::string ticket = page.substr(at + key.size(), 32);
  return ticket.size() == 32 && ticket.find_first_not_of("0123456789abcdef") == std::string::npos
             ? ticket
             : std::string();
}

// A blocked answer lets no other origin read it with the user's cookies, and the block page's
// value lets one load of its own page through, and nothing else.
TEST_F(CurlThroughCoreTest, BlockPagesGiveNothingAway) {
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "HTTPS" : "HTTP");
    const auto get = [&](const std::string& path, const std::string& dest) {
      const std::string url = tls ? site_.HttpsUrl(path) : site_.HttpUrl(path);
      std::vector<std::string> options = {"-H", "Origin: http://evil.test", "-H",
                                          "Sec-Fetch-Dest: " + dest};
      return tls ? GetOverTls(url, options) : Get(url, options);
    };
    const auto blockPage = [&] {
      const CurlTransfer page = get("/blocked/page.html", "document");
      EXPECT_NE(page.Head.find(" 500 "), std::string::npos) << page.Head;
      EXPECT_EQ(page.Head.find("evil.test"), std::string::npos) << page.Head;
      const std::string head = AsciiLowerCase(page.Head);
      EXPECT_EQ(head.find("access-control-allow-"), std::string::npos) << page.Head;
      EXPECT_NE(head.find("content-security-policy: sandbox"), std::string::npos) << page.Head;
      return ProceedTicket(page.Body);
    };
    const CurlTransfer script = get(TestSite::kAdScript, "script");
    EXPECT_EQ(script.Body, kBlockedScript);
    EXPECT_EQ(script.Head.find("evil.test"), std::string::npos) << script.Head;
    EXPECT_EQ(AsciiLowerCase(script.Head).find("access-control-allow-credentials"),
              std::string::npos)
        << script.Head;

    const std::string first = blockPage();
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(get(std::string(TestSite::kAdScript) + "?veq-proceed=" + first, "script").Body,
              kBlockedScript);
    const std::string second = blockPage();
    EXPECT_NE(second, first);
    EXPECT_NE(get("/blocked/other.html?veq-proceed=" + second, "document").Head.find(" 500 "),
              std::string::npos);
    const std::string third = blockPage();
    const std::size_t before = site_.Served().size();
    const CurlTransfer proceeded = get("/blocked/page.html?veq-proceed=" + third, "document");
    EXPECT_EQ(proceeded.Head.find(" 500 "), std::string::npos) << proceeded.Head;
    const std::vector<std::string> served = site_.Served();
    EXPECT_EQ(std::vector<std::string>(served.begin() + static_cast<std::ptrdiff_t>(before),
                                       served.end()),
              std::vector<std::string>{"/blocked/page.html"});
    EXPECT_NE(get("/blocked/page.html?veq-proceed=" + third, "document").Head.find(" 500 "),
              std::string::npos)
        << "a value serves once";
  }
  for (const std::string& target : site_.Served()) {
    EXPECT_FALSE(target.starts_with("/ads/")) << target;
    EXPECT_EQ(target.find("veq-proceed"), std::string::npos) << target;
  }
}

TEST_F(CurlThroughCoreTest, ReportsEachRequestWhileLoggingIsOn) {
  core_.Send("SetLogging", R"({"enabled":true})");
  const std::size_t from = core_.Messages().size();
  for (const char* path : {TestSite::kIndex, TestSite::kAdScript}) {
    const CurlTransfer transfer = Get(site_.HttpUrl(path));
    ASSERT_EQ(transfer.ExitCode, 0) << transfer.Messages;
  }
  for (const char* path : {TestSite::kIndex, TestSite::kAdScript}) {
    SCOPED_TRACE(path);
    const std::string url = site_.HttpUrl(path);
    const auto isReport = [&](const CoreMessage& m) {
      return m.Command == "Log" && nlohmann::json::parse(m.Data).value("URL", "") == url;
    };
    ASSERT_TRUE(core_.WaitFor(isReport, seconds(10), from));
    const std::vector<CoreMessage> messages = core_.Messages();
    EXPECT_EQ(std::count_if(messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end(),
                            isReport),
              1);
  }
}

TEST_F(CurlThroughCoreTest, BlocksTheAdScriptOnItsHttp2Stream) {
  ASSERT_NE(site_.Http2Port(), 0);
  const CurlTransfer script = GetOverTls(site_.Http2Url(TestSite::kAdScript), {"--http2"});
  ASSERT_EQ(script.ExitCode, 0) << script.Messages;
  EXPECT_NE(script.Head.find("HTTP/2 500"), std::string::npos) << script.Head;
  EXPECT_EQ(script.Body, kBlockedScript);
}

// Over HTTP/2 the page's head comes alone, before any of its body.
TEST_F(CurlThroughCoreTest, EditsThePageOverHttp2) {
  ASSERT_NE(site_.Http2Port(), 0);
  const CurlTransfer page = GetOverTls(site_.Http2Url(TestSite::kIndex), AsNavigation({"--http2"}));
  ASSERT_EQ(page.ExitCode, 0) << page.Messages;
  EXPECT_NE(page.Head.find("HTTP/2 200"), std::string::npos) << page.Head;
  EXPECT_NE(page.Head.find("x-veq-active"), std::string::npos) << page.Head;
  EXPECT_TRUE(FindPageScripts(page.Body)) << page.Body;
}

}  // namespace
}  // namespace veq::test
