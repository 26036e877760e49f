// The process scan: what it reports, and processes that come and go while it runs.

#include "gui/applications/process_monitor.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <filesystem>

#include "engine/user/default_applications.h"
#include "foundation/system/process_utils.h"
#include "foundation/system/spawn.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

class ProcessMonitorTest : public ::testing::Test {
 protected:
  ProcessMonitorTest() {
    monitor_.OnProcessesDetected = [this](const std::vector<std::string>& paths) {
      reports_.push_back(paths);
    };
  }

  // One forced scan, run to its end, with its report delivered.
  void Scan() {
    monitor_.ForceRefresh();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }

  static bool WatchedProgramRuns() {
    const auto running = TProcessUtils::GetRunningProcesses(true);
    return std::any_of(running.begin(), running.end(), IsDefaultApplication);
  }

  test::TempDir dir_;
  const std::string folder_ = fs::canonical(dir_.Path()).string() + "/";
  TProcessMonitor monitor_;
  std::vector<std::vector<std::string>> reports_;
};

TEST_F(ProcessMonitorTest, InactiveItDoesNotScan) {
  EXPECT_FALSE(monitor_.Active());
  Scan();
  EXPECT_TRUE(reports_.empty());
  EXPECT_TRUE(monitor_.GetDetectedProcesses().empty());
}

TEST_F(ProcessMonitorTest, AScanThatFindsNothingNewRaisesNothing) {
  monitor_.SetActive(true);
  // Other tests may run watched programs meanwhile: only a quiet machine says something.
  if (!WatchedProgramRuns()) {
    Scan();
    if (!WatchedProgramRuns()) {
      EXPECT_TRUE(reports_.empty()) << "nothing watched runs";
    }
  }
  reports_.clear();
  const std::string browser = folder_ + "epiphany";
  fs::copy_file("/bin/sleep", browser);
  const pid_t pid = SpawnProcess({browser, "120"});
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 1000 && TProcessUtils::GetPathFromPID(pid) != browser; ++i) {
    QThread::msleep(10);
  }
  Scan();
  ASSERT_FALSE(reports_.empty());
  const auto& found = reports_.back();
  EXPECT_NE(std::find(found.begin(), found.end(), browser), found.end());
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  const std::size_t reports = reports_.size();
  Scan();
  EXPECT_EQ(reports_.size(), reports) << "the same programs again";
  kill(pid, SIGKILL);
  WaitForExit(pid, -1);
  Scan();
  EXPECT_EQ(reports_.size(), reports) << "a program that ended is no news";
  EXPECT_EQ(monitor_.GetDetectedProcesses(), found) << "detected since start";
}

TEST_F(ProcessMonitorTest, ProcessesThatEndDuringTheScanAreNoProblem) {
  monitor_.SetActive(true);
  const std::string browser = folder_ + "konqueror";
  fs::copy_file("/bin/true", browser);
  for (int i = 0; i < 20; ++i) {
    const pid_t pid = SpawnProcess({browser});
    monitor_.ForceRefresh();
    WaitForExit(pid, -1);
  }
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  for (const auto& paths : reports_) {
    for (const std::string& path : paths) EXPECT_TRUE(IsDefaultApplication(path)) << path;
  }
}

}  // namespace
}  // namespace veq
