/*
 * Runs the updater task functions against a systemd scheduler that writes its unit files into a
 * temporary folder and hands its command lines to a lambda instead of running them. The fixture
 * installs that scheduler through SetTaskScheduler, so EnsureUpdaterTask and the delete functions
 * reach it without being passed it. Tests then check the unit files on disk and commands_, where
 * an empty list after a call means the task was accepted as it stood.
 */
#include "foundation/system/scheduled_tasks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/files/paths.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

class ScheduledTasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second argument is the program folder expected in ExecStart below.
    TVEQPath::Initialize(data_.Path() + "data", "/opt/tessaline");
    std::filesystem::create_directories(units());
  }

  std::string units() const { return data_.Path() + "units/"; }
  std::string Read(const std::string& name) const { return test::ReadFile(units() + name); }

  test::TempDir data_;
  std::vector<std::vector<std::string>> commands_;
  // Declared last because its initializer calls units(), which needs data_, and its lambda appends
  // to commands_.
  test::ScopedSeam<std::shared_ptr<ITaskScheduler>> scheduler_{
      &SetTaskScheduler,
      MakeSystemdTaskScheduler(units(), [this](const std::vector<std::string>& argv) {
        commands_.push_back(argv);
        return true;
      })};
};

TEST_F(ScheduledTasksTest, CreatesTheUpdaterTimer) {
  EnsureUpdaterTask();
  EXPECT_EQ(Read("tessaline-updater.service"),
            "[Unit]\nDescription=Keeps Tessaline up-to-date\n\n[Service]\nType=oneshot\n"
            "ExecStart=\"/opt/tessaline/TessalineGUI\" \"/updateSilent\"\n");
  // The delay of 86400 seconds spreads the 02:38 start over a whole day.
  EXPECT_EQ(Read("tessaline-updater.timer"),
            "[Unit]\nDescription=Keeps Tessaline up-to-date\n\n[Timer]\nOnCalendar=*-*-* 02:38:00\n"
            "RandomizedDelaySec=86400\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n");
  ASSERT_EQ(commands_.size(), 2u);
  EXPECT_EQ(commands_[1],
            (std::vector<std::string>{"systemctl", "enable", "--now", "tessaline-updater.timer"}));

  // A correct task is left as it is.
  commands_.clear();
  EnsureUpdaterTask();
  EXPECT_TRUE(commands_.empty());
}

TEST_F(ScheduledTasksTest, ATaskRunningAnotherProgramIsReplaced) {
  const struct {
    const char* name;
    std::string exec;
  } cases[] = {
      {"other program", "\"/tmp/evil/TessalineGUI\" \"/updateSilent\""},
      {"relative path", "\"TessalineGUI\" \"/updateSilent\""},
      {"other argument", "\"/opt/tessaline/TessalineGUI\" \"/install\""},
      {"extra argument", "\"/opt/tessaline/TessalineGUI\" \"/updateSilent\" \"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round plants a wrong command line, so the call has to rewrite the file even though one
    // already exists.
    test::WriteFile(units() + "tessaline-updater.service", "[Service]\nExecStart=" + c.exec + "\n");
    EnsureUpdaterTask();
    EXPECT_NE(Read("tessaline-updater.service")
                  .find("ExecStart=\"/opt/tessaline/TessalineGUI\" \"/updateSilent\"\n"),
              std::string::npos);
  }
  // A path that normalises to the program counts as the program.
  test::WriteFile(units() + "tessaline-updater.service",
                  "ExecStart=/opt/./tessaline/TessalineGUI /updateSilent\n");
  commands_.clear();
  EnsureUpdaterTask();
  EXPECT_TRUE(commands_.empty());
}

TEST_F(ScheduledTasksTest, DeletesUpdaterAndSyncTasks) {
  EnsureUpdaterTask();
  test::WriteFile(units() + "tessaline-sync.service", "ExecStart=/x\n");
  DeleteUpdaterAndSyncTasks();
  // An empty folder shows that the service, its timer and the lone sync service have all gone.
  EXPECT_TRUE(std::filesystem::is_empty(units()));
  DeleteUpdaterTask();  // nothing left: no error
}

TEST_F(ScheduledTasksTest, NoSchedulerMeansNothingIsDone) {
  // With the unit folder missing, calls must neither run a command nor create the folder.
  std::filesystem::remove_all(units());
  EnsureUpdaterTask();
  DeleteUpdaterTask();
  EXPECT_TRUE(commands_.empty());
  EXPECT_FALSE(std::filesystem::exists(units()));
}

}  // namespace
}  // namespace veq
