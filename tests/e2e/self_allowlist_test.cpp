// Headless Chromium through the core and the kit's explicit proxy on a page whose own script asks
// the local server to allowlist its site, with the manager script's key as it finds it: the
// manager took it out of the page, and the page's own address, fetched, is no navigation and
// carries none. The page loads again: it stays filtered and its blocked script never reaches the
// site, the allowlist is unchanged, and the desktop program is never asked. A page that wraps
// the functions the manager uses gets no key through them either.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/system/spawn.h"
#include "tests/e2e/support/core_site_test.h"
#include "tests/http/headless_chromium.h"
#include "tests/support/file_io.h"

namespace veq::test {
namespace {

using Report = std::map<std::string, std::string>;

// The fields of the report's query ("a=1&b=2").
Report ReadReport(const std::string& target) {
  Report report;
  std::size_t at = target.find('?');
  while (at != std::string::npos) {
    const std::size_t next = target.find('&', at + 1);
    const std::string field = target.substr(at + 1, next - at - 1);
    const std::size_t equals = field.find('=');
    if (equals != std::string::npos) report[field.substr(0, equals)] = field.substr(equals + 1);
    at = next;
  }
  return report;
}

std::string Field(const Report& report, const std::string& name) {
  const auto found = report.find(name);
  return found == report.end() ? "(none)" : found->second;
}

class SelfAllowlist : public CoreSiteTest {
 protected:
  // Loads the page in Chromium until the page's report reaches the site (60 s at most); what
  // the site served meanwhile goes to `served`.
  std::optional<Report> Attempt(std::vector<std::string>& served,
                                const char* path = TestSite::kSelfAllowlist) {
    const std::size_t before = site_.Served().size();
    const int output = ::open((core_.Folder() + "chromium.out").c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // No --dump-dom: Chromium runs until stopped, the page's reload and socket on real time.
    const pid_t chromium = StartChromium(core_.UserHome(), site_.HttpsUrl(path), {"--disable-quic"},
                                         core_.Proxy(), output);
    ::close(output);
    EXPECT_GT(chromium, 0);
    std::optional<Report> report;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool running = chromium > 0;
    for (;;) {
      served = site_.Served();
      served.erase(served.begin(), served.begin() + static_cast<std::ptrdiff_t>(before));
      for (const std::string& target : served) {
        if (target.starts_with(std::string(TestSite::kReport) + "?")) report = ReadReport(target);
      }
      if (report || !running || std::chrono::steady_clock::now() > deadline) break;
      running = WaitForExit(chromium, 20) == -1;
    }
    if (running) {
      ::kill(chromium, SIGTERM);
      if (WaitForExit(chromium, 60000) == -1) {
        ::kill(chromium, SIGKILL);
        WaitForExit(chromium, -1);
      }
    }
    if (!report) {
      std::string targets;
      for (const std::string& target : served) targets += target + "\n";
      ADD_FAILURE() << "no report; the site served:\n"
                    << targets << ReadFile(core_.Folder() + "chromium.out");
    }
    return report;
  }

  std::string Allowlist() const { return Filters("veq-whitelist.txt"); }
  std::string UserRules() const { return Filters("custom.txt"); }
  std::string Filters(const std::string& name) const {
    const std::string file = core_.DataDir() + "config/filters/" + name;
    return std::filesystem::exists(file) ? ReadFile(file) : std::string();
  }

  // The page after its attempt: filtered as before, the blocked script never asked for.
  void ExpectFiltered(const Report& report, const std::vector<std::string>& served) {
    EXPECT_NE(Field(report, "result"), "true");
    EXPECT_EQ(Field(report, "manager"), "1") << "the page scripts are still put into the page";
    EXPECT_EQ(Field(report, "keyInPage"), "0") << "the manager takes its key out of the page";
    EXPECT_EQ(Field(report, "keyFetched"), "0") << "the answer to a fetch carries no key";
    EXPECT_EQ(Field(report, "banner"), TestSite::kBannerHidden) << "the hiding style still applies";
    EXPECT_EQ(Field(report, "ads"), "0");
    EXPECT_TRUE(std::find(served.begin(), served.end(), TestSite::kSelfAllowlist) != served.end());
    EXPECT_TRUE(std::find(served.begin(), served.end(), TestSite::kAdScript) == served.end())
        << "the blocked script reached the site";
    EXPECT_EQ(Allowlist().find("test.example"), std::string::npos) << Allowlist();
  }
};

TEST_F(SelfAllowlist, APageThatAllowlistsItselfStaysFiltered) {
  const std::string before = Allowlist();
  std::vector<std::string> served;
  const std::size_t asked = core_.Messages().size();
  const std::optional<Report> first = Attempt(served);
  ASSERT_TRUE(first);
  ExpectFiltered(*first, served);
  EXPECT_NE(Field(*first, "confirm"), "true");
  // The page's request was answered (with nothing) before it loaded again and reported.
  EXPECT_FALSE(core_.WaitFor([](const CoreMessage& m) { return m.Command == "ConfirmAllowlist"; },
                             std::chrono::milliseconds(0), asked))
      << "the desktop program is never asked";
  EXPECT_EQ(Allowlist(), before);
}

// A page that wraps WebSocket.prototype.send and JSON.stringify before DOMContentLoaded, and
// fetches its own address, finds no key: the manager took what it uses before any script of the
// page ran, and the fetch's answer carries none. Nothing is stored.
TEST_F(SelfAllowlist, APageThatWrapsTheManagersFunctionsGetsNoKeyAndStoresNothing) {
  const std::string rules = UserRules();
  std::vector<std::string> served;
  const std::optional<Report> report = Attempt(served, TestSite::kStealKey);
  ASSERT_TRUE(report);
  EXPECT_EQ(Field(*report, "manager"), "1") << "the manager's tag is put into the page";
  EXPECT_EQ(Field(*report, "seen"), "0") << "nothing of the manager's passed the page's wrappers";
  EXPECT_EQ(Field(*report, "key"), "0");
  EXPECT_EQ(Field(*report, "fetched"), "0");
  EXPECT_EQ(Field(*report, "stored"), "none");
  EXPECT_EQ(UserRules(), rules);
}

}  // namespace
}  // namespace veq::test
