// Protected out of the box: TessalineService, the built program, started as an installation
// starts it, with HTTPS filtering switched on and nothing else done for it. Its lists come from a
// filter-hosting service on loopback, the user's home has no browser store, nobody adds a root
// or an application, and nothing talks to its pipe; a desktop program runs (the test holds its
// single-instance name). Chromium through the explicit proxy
// then shows the news page without any of its ads, its story intact, over HTTP and HTTPS, and
// again after a restart that downloads no list anew, and so does a profile made in a home the
// service never saw, through Chromium's managed policy alone, and a brand-new Firefox profile
// through Firefox's policy alone; curl, on no list, gets the blocked answer, and passes
// untouched once it is on the applications list switched off.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/browser_roots.h"
#include "tests/e2e/support/curl_run.h"
#include "tests/e2e/support/desktop_presence.h"
#include "tests/e2e/support/filter_host.h"
#include "tests/e2e/support/headless_firefox.h"
#include "tests/e2e/support/service_under_test.h"
#include "tests/e2e/support/test_site.h"
#include "tests/http/headless_chromium.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq::test {
namespace {

namespace fs = std::filesystem;

// The lists that an installation switches on and downloads at its first start. The site's
// ports are the system's choice, so the network rule passes over the port. The frame is hidden
// as well.
const std::map<int, std::string> kLists = {
    {2, "! Title: Tracking\n||www.test.example^*/sponsor/\n"},
    {3, "! Title: Security\n||threats.test.example^\n"},
    {21, "! Title: Anti-circumvention\n||circumvention.test.example^\n"},
    {23,
     "! Title: Annoyances\n##.sponsored-box\nwww.test.example###ad-aside\n"
     "##iframe[src*=\"/sponsor/\"]\n"},
};

bool IsAd(const std::string& target) { return target.starts_with(TestSite::kSponsor); }

class OutOfBoxTest : public ::testing::Test {
 protected:
  void TearDown() override {
    const std::optional<std::string> problems = service_.Stop();
    EXPECT_FALSE(problems) << *problems;
    if (HasFailure()) {
      std::cout << service_.Diagnostics() << "filter host:\n" << lists_.Log() << "site:\n";
      for (const std::string& target : site_.Served()) std::cout << target << "\n";
    }
  }

  void Start() {
    const std::optional<std::string> failure = service_.Start();
    ASSERT_FALSE(failure) << *failure;
  }

  struct Visit {
    std::string Dom;
    std::vector<std::string> Served;  // what the site served meanwhile
  };

  // The news page in Chromium, with a fresh profile, through the explicit proxy.
  Visit News(bool tls) {
    fs::remove_all(service_.UserHome() + "profile");
    const std::size_t before = site_.Served().size();
    const std::string url = tls ? site_.HttpsUrl(TestSite::kNews) : site_.HttpUrl(TestSite::kNews);
    const TProcessResult result =
        RunChromium(service_.UserHome(), url, {"--disable-quic", "--dump-dom"}, service_.Proxy());
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    std::vector<std::string> served = site_.Served();
    served.erase(served.begin(), served.begin() + static_cast<std::ptrdiff_t>(before));
    return {result.Output, served};
  }

  // `program` (curl or a copy) fetches the address through the explicit proxy.
  CurlTransfer Get(const std::string& url, std::vector<std::string> options = {},
                   const std::string& program = "curl") {
    options.insert(options.end(), {"--noproxy", "", "-x", "http://" + service_.Proxy(), url});
    return RunCurl(dir_.Path(), options, program);
  }

  // A desktop program that runs when the service starts is seen from the start: the first page
  // already gets the page scripts, as "x-veq-active" tells.
  void ExpectDesktopNoticed() {
    const CurlTransfer page = Get(site_.HttpUrl(TestSite::kNews));
    ASSERT_NE(page.Head.find("x-veq-active: true"), std::string::npos)
        << "the core does not see the desktop program: " << page.Head << page.Messages;
  }

  void ExpectNoAdServed() const {
    for (const std::string& target : site_.Served()) EXPECT_FALSE(IsAd(target)) << target;
  }

  TempDir dir_;
  TestSite site_{dir_.Path()};
  FilterHost lists_{kLists};
  ServiceUnderTest service_{dir_.Path() + "installation/", site_, lists_.BaseUrl()};
  DesktopPresence desktop_;
};

TEST_F(OutOfBoxTest, ChromiumShowsTheNewsWithoutAdsBeforeAndAfterARestart) {
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "first start");
    if (restarted) {
      const std::optional<std::string> problems = service_.Stop();
      EXPECT_FALSE(problems) << *problems;
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::optional<std::string> listing = AwaitBrowserRoots(service_.UserNssDatabase());
    ASSERT_FALSE(listing) << "the user's NSS database holds:\n" << *listing;
    // The older place is used only where it exists (Chromium itself may make it later).
    EXPECT_TRUE(restarted || !fs::exists(service_.UserHome() + ".pki"));
    ASSERT_NO_FATAL_FAILURE(ExpectDesktopNoticed());
    for (const bool tls : {false, true}) {
      SCOPED_TRACE(tls ? "HTTPS" : "HTTP");
      const Visit visit = News(tls);
      EXPECT_NE(visit.Dom.find(std::string("<title>") + TestSite::kNewsClean + "</title>"),
                std::string::npos)
          << visit.Dom;
      EXPECT_NE(visit.Dom.find("Harbour bridge reopens"), std::string::npos) << visit.Dom;
      EXPECT_EQ(std::count(visit.Served.begin(), visit.Served.end(), TestSite::kNews), 1);
      // Without TLS Chromium sends no Sec-Fetch headers, yet the frame's load is a frame's: the
      // page named it.
      for (const std::string& target : visit.Served) EXPECT_FALSE(IsAd(target)) << target;
    }
  }
  for (const auto& [id, text] : kLists) {
    EXPECT_EQ(lists_.Requests(FilterHost::ListPath(id)), 1u) << "list " << id;
  }
  const nlohmann::json settings =
      nlohmann::json::parse(ReadFile(service_.DataDir() + "config/app.json"), nullptr, false);
  ASSERT_TRUE(settings.is_object());
  EXPECT_TRUE(settings.value(nlohmann::json::json_pointer("/App/HTTPSFiltering"), false))
      << settings.dump();
}

// A profile in a home the service never saw holds none of our roots in its own database: only
// the machine's managed policy can make Chromium trust them, from its first page. Chromium reads
// policies from /etc alone, so it runs in a mount namespace of its own where the system root's
// /etc/chromium stands in for the machine's.
TEST_F(OutOfBoxTest, ANewProfileTrustsTheRootsThroughChromiumsPolicyFromItsFirstPage) {
  if (::geteuid() != 0 || !fs::is_directory("/etc/chromium")) {
    GTEST_SKIP() << "a mount namespace over /etc/chromium needs root and the folder";
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string policies = service_.SystemRoot() + "/etc/chromium";
  const std::string policy = policies + "/policies/managed/tessaline.json";
  // Both roots: the system's own and the kit's.
  ASSERT_TRUE(CoreInstallation::WaitUntil([&] {
    const nlohmann::json read = nlohmann::json::parse(ReadFile(policy), nullptr, false);
    return read.is_object() && read.value("CACertificates", nlohmann::json::array()).size() == 2;
  })) << ReadFile(policy);
  ASSERT_NO_FATAL_FAILURE(ExpectDesktopNoticed());

  const std::string home = dir_.Path() + "newcomer/";
  fs::create_directories(home);
  std::vector<std::string> command = {"unshare",
                                      "-m",
                                      "--propagation",
                                      "private",
                                      "sh",
                                      "-c",
                                      "mount --bind \"$0\" /etc/chromium && exec \"$@\"",
                                      policies};
  const std::vector<std::string> chromium =
      ChromiumCommand(home, site_.HttpsUrl(TestSite::kNews), {"--disable-quic", "--dump-dom"},
                      service_.Proxy(), "");
  command.insert(command.end(), chromium.begin(), chromium.end());
  const ChromiumHome environment(home);
  const TProcessResult result = TProcessUtils::ExecuteAndCapture(command, home, 120000);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  // The page itself, not a certificate error, edited on its way (the page scripts went in) and
  // with every ad request blocked.
  EXPECT_NE(result.Output.find("content:ok</title>"), std::string::npos) << result.Output;
  EXPECT_NE(result.Output.find("/manager.js"), std::string::npos) << result.Output;
  ExpectNoAdServed();
}

// A brand-new Firefox profile has no certificate database until Firefox first starts in it: only
// the policy, which installs the roots as Firefox starts, makes its first page trusted. The test
// site serves the news only to a client that took the kit's certificate. Firefox reads the
// policy file from its distribution folder as well as from /etc/firefox, so a mount namespace
// of its own puts the system root's policies folder on both.
TEST_F(OutOfBoxTest, ABrandNewFirefoxProfileTrustsTheRootsThroughItsPolicyFromItsFirstPage) {
  const std::string distribution = "/usr/share/firefox-esr/distribution";
  const std::string systemPolicies = "/etc/firefox/policies";
  if (::geteuid() != 0 || !fs::is_directory(distribution) || !fs::exists(kFirefox)) {
    GTEST_SKIP() << "a mount namespace over Firefox ESR's distribution folder needs root and it";
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string policies = service_.SystemRoot() + "/etc/firefox/policies";
  ASSERT_TRUE(CoreInstallation::WaitUntil([&] {
    const nlohmann::json read =
        nlohmann::json::parse(ReadFile(policies + "/policies.json"), nullptr, false);
    return read.is_object() &&
           read.value(nlohmann::json::json_pointer("/policies/Certificates/Install"),
                      nlohmann::json::array())
                   .size() == 2;
  })) << ReadFile(policies + "/policies.json");
  ASSERT_NO_FATAL_FAILURE(ExpectDesktopNoticed());

  const std::string home = dir_.Path() + "firefox-user/";
  const std::string profile = home + "profile";
  fs::create_directories(profile);
  WriteFirefoxProxyPrefs(profile, service_.Proxy());
  ASSERT_FALSE(fs::exists(profile + "/cert9.db"));
  const std::vector<std::string> command = {
      "unshare", "-m", "--propagation", "private", "sh", "-c",
      // The machine's own policy file, where Tessaline is installed, would win over the test's.
      "mount --bind \"$0\" " + distribution + " && { [ ! -d " + systemPolicies +
          " ] || mount --bind \"$0\" " + systemPolicies + "; } && exec \"$@\"",
      policies, kFirefox, "--headless", "--no-remote", "--profile", profile, "--screenshot",
      home + "news.png", site_.HttpsUrl(TestSite::kNews)};
  const ScopedEnv homeVariable("HOME", home.c_str());
  const std::size_t before = site_.Served().size();
  const TProcessResult result = TProcessUtils::ExecuteAndCapture(command, home, 120000);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  std::vector<std::string> served = site_.Served();
  served.erase(served.begin(), served.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(std::count(served.begin(), served.end(), TestSite::kNews), 1)
      << "the first load did not take the kit's certificate:\n"
      << result.Output;
  ExpectNoAdServed();
}

TEST_F(OutOfBoxTest, CurlOnNoListGetsTheBlockedAnswer) {
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "HTTPS" : "HTTP");
    const CurlTransfer script =
        tls ? Get(site_.HttpsUrl(TestSite::kSponsorScript), {"--cacert", service_.KitRootPem()})
            : Get(site_.HttpUrl(TestSite::kSponsorScript));
    ASSERT_EQ(script.ExitCode, 0) << script.Messages;
    EXPECT_NE(script.Head.find("500 Request Blocked"), std::string::npos) << script.Head;
    EXPECT_EQ(script.Body, kBlockedScript);
  }
  ExpectNoAdServed();
}

TEST_F(OutOfBoxTest, CurlSwitchedOffOnTheApplicationsListPassesUntouched) {
  WriteFile(
      service_.DataDir() + "config/applications.json",
      nlohmann::json({{CurlBinary(), {{"fullPath", CurlBinary()}, {"enabled", false}}}}).dump());
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "HTTPS" : "HTTP");
    // Over HTTPS the site's own certificate comes through: nothing was decrypted.
    const auto get = [&](const char* path) {
      return tls ? Get(site_.HttpsUrl(path), {"--cacert", site_.CaFile()})
                 : Get(site_.HttpUrl(path));
    };
    const CurlTransfer script = get(TestSite::kSponsorScript);
    ASSERT_EQ(script.ExitCode, 0) << script.Messages;
    EXPECT_NE(script.Head.find("200 OK"), std::string::npos) << script.Head;
    EXPECT_NE(script.Body.find("script-ad"), std::string::npos) << script.Body;
    const CurlTransfer page = get(TestSite::kNews);
    ASSERT_EQ(page.ExitCode, 0) << page.Messages;
    EXPECT_EQ(page.Body, TestSite::NewsPage());
  }
  // Another program, on no list, is still filtered.
  const std::string copy = dir_.Path() + "bin/fetch";
  fs::create_directories(dir_.Path() + "bin");
  fs::copy_file(CurlBinary(), copy);
  const CurlTransfer blocked = Get(site_.HttpUrl(TestSite::kSponsorScript), {}, copy);
  ASSERT_EQ(blocked.ExitCode, 0) << blocked.Messages;
  EXPECT_EQ(blocked.Body, kBlockedScript);
}

}  // namespace
}  // namespace veq::test
