#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "foundation/system/process_utils.h"
#include "foundation/system/spawn.h"
#include "platform/browsers/browser_utils.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kRestoreSession{"--restore-last-session",
                                               "--hide-crash-restore-bubble"};

TEST(RestartTableTest, LinuxNamesOfTheBrowsersWithTheirArguments) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"firefox", {}},
      {"firefox-esr", {}},
      {"opera", {}},
      {"waterfox", {}},
      {"palemoon", {}},
      {"cyberfox", {}},
      {"tbb-firefox", {}},
      {"icedragon", {}},
      {"chrome", kRestoreSession},
      {"google-chrome", kRestoreSession},
      {"chromium", kRestoreSession},
      {"brave", kRestoreSession},
      {"brave-browser", kRestoreSession},
      {"msedge", kRestoreSession},
      {"microsoft-edge", kRestoreSession},
  };
  const std::vector<TBrowserRestart>& table = TBrowserUtils::GetRestartTable();
  ASSERT_EQ(table.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = std::find_if(table.begin(), table.end(),
                                    [&](const TBrowserRestart& e) { return e.ExeName == c.name; });
    ASSERT_NE(entry, table.end());
    EXPECT_EQ(entry->Arguments, c.arguments);
  }
}

// The stub browser under a name of this test process alone, restarted as the table's "chrome"
// line says, so that neither a real browser nor a parallel test is ever touched.
class RestartBrowsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chrome_ = dir_.Path() + "chrome-" + std::to_string(getpid());
    fs::copy_file(VEQ_BROWSER_STUB, chrome_);
    const std::vector<TBrowserRestart>& table = TBrowserUtils::GetRestartTable();
    const auto chrome = std::find_if(
        table.begin(), table.end(), [](const TBrowserRestart& e) { return e.ExeName == "chrome"; });
    ASSERT_NE(chrome, table.end());
    TBrowserUtils::SetRestartTable(
        std::vector<TBrowserRestart>{{fs::path(chrome_).filename().string(), chrome->Arguments}});
  }
  void TearDown() override {
    TBrowserUtils::SetRestartTable(std::nullopt);
    if (!chrome_.empty()) TProcessUtils::KillTask(chrome_);
  }

  // The lines the stub wrote, once `count` of them are there (10 s at most).
  std::vector<std::string> AwaitStarts(size_t count) const {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000 && lines.size() < count; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lines.clear();
      std::ifstream in(dir_.Path() + "starts.log");
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }

  int RunningCopies() const {
    int copies = 0;
    TProcessUtils::EnumProcesses([&](std::uint32_t, const std::string& path, const std::string&,
                                     bool&) { copies += path == chrome_; });
    return copies;
  }

  test::TempDir dir_;
  std::string chrome_;
};

TEST_F(RestartBrowsersTest, TwoCopiesStopAndOneStartsAgainWithTheTableArguments) {
  for (const char* arg : {"first", "second"}) ReapInBackground(SpawnProcess({chrome_, arg}));
  ASSERT_EQ(AwaitStarts(2).size(), 2u);

  int runningInBetween = -1;
  TBrowserUtils::restartBrowsers([&] { runningInBetween = RunningCopies(); });

  EXPECT_EQ(runningInBetween, 0);
  std::vector<std::string> starts = AwaitStarts(3);
  ASSERT_EQ(starts.size(), 3u);
  std::sort(starts.begin(), starts.begin() + 2);
  EXPECT_EQ(starts, (std::vector<std::string>{
                        "first", "second", "--restore-last-session --hide-crash-restore-bubble"}));
  EXPECT_EQ(RunningCopies(), 1);
}

TEST_F(RestartBrowsersTest, NothingRunningStillCallsTheMiddleProcedure) {
  bool called = false;
  TBrowserUtils::restartBrowsers([&] { called = true; });
  EXPECT_TRUE(called);
  EXPECT_FALSE(fs::exists(dir_.Path() + "starts.log"));
  TBrowserUtils::restartBrowsers();  // no procedure at all
}

}  // namespace
}  // namespace veq
