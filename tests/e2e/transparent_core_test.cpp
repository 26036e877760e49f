// curl without proxy settings through the core in transparent mode, inside a network namespace of
// the test's own: the site (HTTP, HTTPS and nghttpd's HTTP/2) on a TEST-NET address there, its
// page edited and its ad script blocked, each request logged, and the self host reached at the
// address its hosts entry gives it. The site's address is the namespace's own, which the kit
// leaves alone: curl dials another, which a NAT table of the test's sends on to the site. The kit
// marks the sockets of the test's own cgroup alone. Skipped where the test may not make a
// namespace, nftables tables and a cgroup (root with CAP_NET_ADMIN).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/adapters/redirector_hosts.h"
#include "tests/e2e/support/core_site_test.h"
#include "tests/e2e/support/member_panel.h"
#include "tests/support/network_namespace.h"
#include "tests/support/test_cgroup.h"

namespace veq::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kSiteAddress = "203.0.113.20";
constexpr const char* kDialledAddress = "198.51.100.20";

// Transparent mode, its sockets marked in the test's own cgroup alone.
std::string TransparentKit(const TestCgroup& cgroup) {
  return R"("transparent": {"enabled": true, "port": 7861, "cgroup": ")" + cgroup.Path() + "\"}";
}

bool KitTableExists() {
  return NetworkNamespace::Output({"nft", "list", "tables"}).find("veq_") != std::string::npos;
}

class TransparentCoreTest : public ::testing::Test {
 protected:
  TransparentCoreTest()
      : space_(NetworkNamespace::Enter({std::string(kSiteAddress) + "/32"}, whyNot_)) {
    if (space_ == nullptr) return;
    // Name look-ups (the core asks for its list host's name) fail at once here, as they do
    // outside, instead of waiting out the resolver's time-outs.
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"nft", "add", "table", "inet", "test_dns"},
          {"nft", "add chain inet test_dns out { type filter hook output priority 0; }"},
          {"nft", "add", "rule", "inet", "test_dns", "out", "udp", "dport", "53", "reject"},
          {"nft", std::string("table inet test_reach { chain out { type nat hook output priority "
                              "0; ip daddr ") +
                      kDialledAddress + " dnat ip to " + kSiteAddress + "; }; }"}}) {
      if (NetworkNamespace::Run(step) != 0) whyNot_ = "cannot set up nftables in the namespace";
    }
    if (whyNot_.empty()) cgroup_ = TestCgroup::Enter(whyNot_);
    if (!whyNot_.empty()) {
      space_.reset();
      return;
    }
    site_ = std::make_unique<TestSite>(dir_.Path(), kSiteAddress);
    AddMemberAccounts(etc_);
    core_ = std::make_unique<CoreUnderTest>(*site_, TransparentKit(*cgroup_), etc_.Launcher());
  }

  void SetUp() override {
    if (space_ == nullptr) GTEST_SKIP() << whyNot_;
    // The test's own program sends the page messages.
    const std::optional<std::string> failure =
        core_->Start({CurlBinary(), std::filesystem::canonical("/proc/self/exe").string()});
    ASSERT_FALSE(failure) << *failure;
    // A guard against a fault, not a timing: the kit's table is there once the core started.
    for (int i = 0; i < 500 && !KitTableExists(); ++i)
      std::this_thread::sleep_for(milliseconds(20));
    ASSERT_TRUE(KitTableExists()) << NetworkNamespace::Output({"nft", "list", "ruleset"});
  }

  void TearDown() override {
    if (core_ == nullptr) return;
    if (HasFailure()) std::cout << core_->Diagnostics();
    const std::optional<std::string> problems = core_->Stop();
    EXPECT_FALSE(problems) << *problems;
    EXPECT_FALSE(KitTableExists()) << "the kit's table outlived the stop";
  }

  // curl with no proxy, `host` resolved to `address` on `port` as the system would resolve it.
  CurlTransfer Get(const std::string& url, const std::string& host, std::uint16_t port,
                   const std::string& address, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--noproxy", "*", "--resolve",
                                   host + ":" + std::to_string(port) + ":" + address, url});
    return RunCurl(dir_.Path(), options);
  }
  CurlTransfer GetFromSite(bool tls, const char* path, std::vector<std::string> options = {}) {
    if (!tls) {
      return Get(site_->HttpUrl(path), TestSite::kHost, site_->HttpPort(), kDialledAddress,
                 options);
    }
    options.insert(options.end(), {"--cacert", core_->KitRootPem()});
    return Get(site_->HttpsUrl(path), TestSite::kHost, site_->HttpsPort(), kDialledAddress,
               options);
  }
  CurlTransfer GetFromSelfHost(const std::string& url, std::uint16_t port,
                               std::vector<std::string> options = {}) {
    return Get(url, std::string(kSelfHost), port, std::string(kSelfRedirectorIPv4), options);
  }

  std::string whyNot_;
  std::unique_ptr<NetworkNamespace> space_;  // first in, last out
  std::unique_ptr<TestCgroup> cgroup_;
  TempDir dir_;
  PrivateEtc etc_{dir_.Path() + "etc/"};
  std::unique_ptr<TestSite> site_;
  std::unique_ptr<CoreUnderTest> core_;
};

TEST_F(TransparentCoreTest, EditsThePageAndBlocksTheAdScriptWithoutProxySettings) {
  std::uint64_t blocked = 0;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "HTTPS" : "HTTP");
    const std::size_t messagesBefore = core_->Messages().size();
    const CurlTransfer script = GetFromSite(tls, TestSite::kAdScript);
    ASSERT_EQ(script.ExitCode, 0) << script.Messages;
    EXPECT_NE(script.Head.find("HTTP/1.1 500 Request Blocked"), std::string::npos) << script.Head;
    EXPECT_EQ(script.Body, kBlockedScript);
    const std::optional<std::uint64_t> counted = core_->WaitForBlockedCount(
        [&](std::uint64_t count) { return tls ? count > blocked : count == 1; }, messagesBefore);
    ASSERT_TRUE(counted) << "no AllBlocked for the block";
    blocked = *counted;

    const CurlTransfer page = GetFromSite(tls, TestSite::kIndex, AsNavigation());
    ASSERT_EQ(page.ExitCode, 0) << page.Messages;
    EXPECT_NE(page.Head.find("x-veq-active"), std::string::npos) << page.Head;
    const std::optional<PageScripts> scripts = FindPageScripts(page.Body);
    ASSERT_TRUE(scripts) << page.Body;

    // Asked as the page's script tag asks: with the page as its Referer.
    const std::string pageUrl =
        tls ? site_->HttpsUrl(TestSite::kIndex) : site_->HttpUrl(TestSite::kIndex);
    const CurlTransfer content =
        GetFromSelfHost("http:" + scripts->Content, 80, {"--referer", pageUrl});
    ASSERT_EQ(content.ExitCode, 0) << content.Messages;
    EXPECT_NE(content.Body.find(".banner"), std::string::npos) << content.Body.substr(0, 2000);

    const CurlTransfer manager =
        GetFromSelfHost("https:" + scripts->Manager, 443, {"--cacert", core_->OwnRootPem()});
    ASSERT_EQ(manager.ExitCode, 0)
        << "the self host verifies against the core's own root: " << manager.Messages;
    EXPECT_FALSE(manager.Body.empty());
  }
  for (const std::string& target : site_->Served()) EXPECT_NE(target, TestSite::kAdScript);
}

// A program off the list never reaches the kit, though the service's own rules take every
// program's connections to the self host's address: its page comes as the site sent it, its ad
// script is not blocked and a closed port refuses it.
TEST_F(TransparentCoreTest, AProgramOffTheListGetsThePagesAsTheSiteSendsThem) {
  const std::string unlisted = dir_.Path() + "curl";
  std::filesystem::copy_file(CurlBinary(), unlisted);
  const auto get = [&](const char* path, std::vector<std::string> options) {
    options.insert(options.end(), {"--noproxy", "*", "--resolve",
                                   std::string(TestSite::kHost) + ":" +
                                       std::to_string(site_->HttpPort()) + ":" + kDialledAddress,
                                   site_->HttpUrl(path)});
    return RunCurl(dir_.Path(), options, unlisted);
  };
  const CurlTransfer page = get(TestSite::kIndex, AsNavigation());
  ASSERT_EQ(page.ExitCode, 0) << page.Messages;
  EXPECT_EQ(page.Head.find("x-veq-active"), std::string::npos) << page.Head;
  EXPECT_FALSE(FindPageScripts(page.Body)) << page.Body;
  const CurlTransfer script = get(TestSite::kAdScript, {});
  ASSERT_EQ(script.ExitCode, 0) << script.Messages;
  EXPECT_NE(script.Body, kBlockedScript);
  // A closed port refuses it itself (the kit would have taken the connection and closed it).
  const CurlTransfer closed =
      RunCurl(dir_.Path(), {"http://" + std::string(kDialledAddress) + ":1/"}, unlisted);
  EXPECT_EQ(closed.ExitCode, 7) << closed.Messages;
  // The listed curl beside it is filtered.
  EXPECT_EQ(GetFromSite(false, TestSite::kAdScript).Body, kBlockedScript);
}

TEST_F(TransparentCoreTest, ReportsEachRequestWhileLoggingIsOn) {
  core_->Send("SetLogging", R"({"enabled":true})");
  const std::size_t from = core_->Messages().size();
  for (const char* path : {TestSite::kIndex, TestSite::kAdScript}) {
    const CurlTransfer transfer = GetFromSite(false, path);
    ASSERT_EQ(transfer.ExitCode, 0) << transfer.Messages;
  }
  for (const char* path : {TestSite::kIndex, TestSite::kAdScript}) {
    SCOPED_TRACE(path);
    const std::string url = site_->HttpUrl(path);
    const auto isReport = [&](const CoreMessage& m) {
      return m.Command == "Log" && nlohmann::json::parse(m.Data).value("URL", "") == url;
    };
    ASSERT_TRUE(core_->WaitFor(isReport, seconds(10), from));
    const std::vector<CoreMessage> messages = core_->Messages();
    EXPECT_EQ(std::count_if(messages.begin() + static_cast<std::ptrdiff_t>(from), messages.end(),
                            isReport),
              1);
  }
}

TEST_F(TransparentCoreTest, BlocksTheAdScriptAndEditsThePageOverHttp2) {
  ASSERT_NE(site_->Http2Port(), 0);
  const auto get = [&](const char* path, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--http2", "--cacert", core_->KitRootPem()});
    return Get(site_->Http2Url(path), TestSite::kHost, site_->Http2Port(), kDialledAddress,
               options);
  };
  const CurlTransfer script = get(TestSite::kAdScript);
  ASSERT_EQ(script.ExitCode, 0) << script.Messages;
  EXPECT_NE(script.Head.find("HTTP/2 500"), std::string::npos) << script.Head;
  EXPECT_EQ(script.Body, kBlockedScript);

  const CurlTransfer page = get(TestSite::kIndex, AsNavigation());
  ASSERT_EQ(page.ExitCode, 0) << page.Messages;
  EXPECT_NE(page.Head.find("HTTP/2 200"), std::string::npos) << page.Head;
  EXPECT_NE(page.Head.find("x-veq-active"), std::string::npos) << page.Head;
  EXPECT_TRUE(FindPageScripts(page.Body)) << page.Body;
}

// A member's listed program without proxy settings: the kit diverts its page's socket to the
// self host's address as well, and the local server knows the socket, made as the member's
// user, for the kit's.
TEST_F(TransparentCoreTest, AMembersPagePanelIsAnsweredWithoutProxySettings) {
  const auto [folder, root] = MakeMemberFolder(dir_.Path(), core_->KitRootPem());
  PanelVisit visit;
  visit.Get = [&](const std::string& url, std::vector<std::string> options,
                  const std::vector<std::string>& launcher) {
    options.insert(options.end(), {"--cacert", root, "--noproxy", "*", "--resolve",
                                   std::string(TestSite::kHost) + ":" +
                                       std::to_string(site_->HttpsPort()) + ":" + kDialledAddress,
                                   url});
    return RunCurl(folder, options, "curl", launcher);
  };
  visit.PageUrl = site_->HttpsUrl(TestSite::kIndex);
  visit.AdUrl = site_->HttpsUrl(TestSite::kAdScript);
  visit.Origin =
      "https://" + std::string(TestSite::kHost) + ":" + std::to_string(site_->HttpsPort());
  visit.Route = {std::string(kSelfRedirectorIPv4), 80, false};
  visit.Core = core_.get();
  ExpectThePanelWorksForMembersOnly(visit);
}

}  // namespace
}  // namespace veq::test
