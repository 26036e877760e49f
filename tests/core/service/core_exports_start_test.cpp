// The core library started through its exports with the real kit: the start's messages, the
// stored counters sent once, a copy of curl named "chrome" blocked by a user rule through the
// kit's explicit proxy and counted, a stop that leaves no thread, a second start, the install
// and uninstall steps, and nothing written outside the test's folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/system/spawn.h"
#include "tests/core/service/core_host.h"
#include "tests/kit/network/test_origin.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* kStartSite = "www.test.example";

class CoreExportsStartTest : public ::testing::Test {
 protected:
  CoreExportsStartTest() {
    const std::string data = host_.DataDir();
    fs::create_directories(data + "config/filters");
    // One ad list, on by default, read from its file: no download at start.
    test::WriteFile(data + "config/default_filters.json", R"({
      "groups": [], "tags": [{"tagId": 2, "keyword": "default:enabled"}],
      "filters": [{"filterId": 2, "name": "list 2", "groupId": 1, "subscriptionUrl": "",
                   "timeUpdated": "2024-01-01", "tags": [2]}]})");
    test::WriteFile(data + "config/filters/2.txt", "||list2.example^\n");
    // The site's port lies between its name and the path.
    test::WriteFile(data + "config/filters/custom.txt",
                    std::string("||") + kStartSite + "^*/ads/\n");
  }

  void WriteSettings(const json& stats) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    test::WriteFile(
        host_.DataDir() + "config/app.json",
        json({{"App",
               {{"AutoUpdate", false}, {"LaunchAtStartup", false}, {"LastFilterUpdated", now}}},
              {"Stats", stats}})
            .dump());
  }

  // Fetches the address with a copy of curl named "chrome" through the kit's proxy; the HTTP
  // status, 0 when there was none.
  int FetchAsChrome(const std::string& url) {
    const std::string chrome = dir_.Path() + "bin/chrome";
    if (!fs::exists(chrome)) {
      fs::create_directories(dir_.Path() + "bin");
      fs::copy_file("/usr/bin/curl", chrome);
    }
    const std::string out = dir_.Path() + "curl.out";
    const int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = SpawnProcess(
        {chrome, "-q", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--noproxy", "", "-x",
         "http://127.0.0.1:" + std::to_string(host_.ProxyPort()), "--max-time", "60", url},
        {}, output);
    ::close(output);
    if (pid < 0 || WaitForExit(pid, -1) != 0) return 0;
    return std::atoi(test::ReadFile(out).c_str());
  }
  std::string SiteUrl(const std::string& path) const {
    return std::string("http://") + kStartSite + ":" + std::to_string(origin_.Port()) + path;
  }
  std::vector<std::string> OriginTargets() const {
    std::vector<std::string> targets;
    for (const test::OriginRequest& request : origin_.Requests()) {
      targets.push_back(request.Target);
    }
    return targets;
  }

  test::TempDir dir_;
  test::TestOrigin origin_;
  test::CoreHost host_{dir_.Path() + "host/",
                       std::string(R"("resolverOverrides": {")") + kStartSite +
                           R"(": ["127.0.0.1"]}, "allowedUpstreamRanges": ["127.0.0.0/8"])"};
  fs::file_time_type since_ = fs::file_time_type::clock::now();
};

TEST_F(CoreExportsStartTest, StartBlocksCountsStopsAndStartsAgain) {
  WriteSettings(json::object());
  ASSERT_TRUE(host_.Launch());
  const std::size_t threadsBefore = host_.Threads();
  host_.Send("VEQ_START");

  const std::vector<json> states = host_.WaitForMessages("StateSetTo", 1);
  ASSERT_EQ(states.size(), 1u) << test::ReadFile(host_.OutputFile());
  EXPECT_EQ(states[0]["enabledFiltersCount"], 1) << states[0];
  EXPECT_EQ(states[0]["enabled"], true);
  // The first rebuild runs on the engine's thread: its state may come before or after the
  // start's own message.
  EXPECT_EQ(host_.WaitForMessages("InitAcc", 1).size(), 1u);

  EXPECT_EQ(FetchAsChrome(SiteUrl("/page.html")), 200);
  EXPECT_EQ(FetchAsChrome(SiteUrl("/ads/banner.js")), 500)
      << test::ReadFile(host_.DataDir() + "logs/service.log");
  EXPECT_EQ(OriginTargets(), std::vector<std::string>{"/page.html"}) << "the blocked one stays";
  const std::vector<json> blocked = host_.WaitForMessages("AllBlocked", 1);
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0]["elemCount"], 1) << blocked[0];

  host_.Send("VEQ_STOP");
  EXPECT_EQ(host_.ThreadsSettledAt(threadsBefore), threadsBefore)
      << "the stop leaves no thread of the core: " << host_.LastThreadNames();

  // A second start in the same process serves again.
  std::filesystem::remove(host_.PortFile());
  host_.Send("VEQ_START");
  EXPECT_EQ(host_.WaitForMessages("InitAcc", 2).size(), 2u);
  EXPECT_EQ(FetchAsChrome(SiteUrl("/ads/second.js")), 500);
  host_.Send("VEQ_STOP");
  EXPECT_EQ(host_.ThreadsSettledAt(threadsBefore), threadsBefore) << host_.LastThreadNames();

  EXPECT_EQ(host_.Finish(), 0) << test::ReadFile(host_.OutputFile());
  EXPECT_EQ(host_.Lines().back(), json({{"unloaded", true}}));
  EXPECT_TRUE(host_.Messages("EngineError").empty());
  const std::string log = test::ReadFile(host_.DataDir() + "logs/service.log");
  EXPECT_NE(log.rfind("[Core] Stopping."), std::string::npos) << log;
  EXPECT_EQ(test::SystemLocationsChangedSince(since_), std::vector<std::string>{});
}

TEST_F(CoreExportsStartTest, StoredCountersAreSentOnce) {
  WriteSettings({{"RequestsBlocked", 5}, {"TrackersBlocked", 2}, {"BytesBlocked", 1000}});
  ASSERT_TRUE(host_.Launch());
  host_.Send("VEQ_START");
  const std::vector<json> blocked = host_.WaitForMessages("AllBlocked", 1);
  ASSERT_EQ(blocked.size(), 1u) << test::ReadFile(host_.OutputFile());
  EXPECT_EQ(blocked[0], json::parse(R"({"payloadSize": 1000, "elemCount": 5, "trackersCount": 2,
                                        "threatsCount": 0})"));
  // Later ticks with unchanged counters send nothing (CoreServiceTest drives the timer's handler).
  host_.Send("VEQ_STOP");
  EXPECT_EQ(host_.Finish(), 0) << test::ReadFile(host_.OutputFile());
  EXPECT_EQ(host_.Messages("AllBlocked").size(), 1u);
  EXPECT_EQ(test::SystemLocationsChangedSince(since_), std::vector<std::string>{});
}

TEST_F(CoreExportsStartTest, InstallAndUninstallStayInTheSystemRoot) {
  const std::string hosts = host_.SystemRoot() + "/etc/hosts";
  fs::create_directories(host_.SystemRoot() + "/etc");
  test::WriteFile(hosts, "127.0.0.1 localhost\n");
  ASSERT_TRUE(host_.Launch());
  host_.Send("#install");
  host_.Send("#install");
  host_.Threads();  // both installs have returned
  EXPECT_EQ(test::ReadFile(hosts),
            "127.0.0.1 localhost\n192.0.2.1 local.tessaline.test # added by Tessaline\n");
  EXPECT_TRUE(fs::exists(host_.DataDir() + "local/VEQSelf.crt"));
  EXPECT_TRUE(fs::exists(dir_.Path() + "host/kit-state/drivers/velmora.sys"));

  host_.Send("#uninstall");
  host_.Threads();
  EXPECT_EQ(test::ReadFile(hosts), "127.0.0.1 localhost\n");
  EXPECT_FALSE(fs::exists(dir_.Path() + "host/kit-state/drivers/velmora.sys"));
  EXPECT_EQ(host_.Finish(), 0) << test::ReadFile(host_.OutputFile());
  EXPECT_EQ(test::SystemLocationsChangedSince(since_), std::vector<std::string>{});
}

}  // namespace
}  // namespace veq
