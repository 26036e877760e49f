// The main window's list of protected applications against the applications manager.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QPushButton>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/system/process_utils.h"
#include "foundation/system/spawn.h"
#include "gui/applications/app_working_frame.h"
#include "gui/applications/apps_manager.h"
#include "gui/applications/pick_app.h"
#include "gui/controls/scroll_box.h"
#include "tests/gui/main_window/main_form_fixture.h"
#include "tests/support/file_io.h"

namespace veq {
namespace {

class MainFormAppsTest : public test::MainFormTest {
 protected:
  // A small program in the test's folder that does not run.
  std::string Program(const std::string& name) {
    const std::string path = dir_.Path() + name;
    test::WriteFile(path, "#!/bin/sh\nexit 0\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  std::vector<const TframeAppWorking*> RowsOf(const std::string& path) const {
    std::vector<const TframeAppWorking*> rows;
    for (const QObject* child : form_->appsContent->children()) {
      const auto* row = dynamic_cast<const TframeAppWorking*>(child);
      if (row != nullptr && row->filepath() == path) rows.push_back(row);
    }
    return rows;
  }
};

// The picker changes the manager only: the list takes the program in at its next refresh.
TEST_F(MainFormAppsTest, AProgramPickedByFileIsListedOnceFromTheNextRefresh) {
  TForm3& form = MakeForm();
  form.WMInitMainWindow();
  const std::string program = Program("reader");
  prompter_->fileName = program;
  TPickApp picker(*form.AppsManager());
  picker.sButton1()->click();
  ASSERT_NE(form.AppsManager()->Get(program), nullptr);
  EXPECT_TRUE(RowsOf(program).empty());

  for (int refresh = 1; refresh <= 2; ++refresh) {
    SCOPED_TRACE(refresh);
    form.ManageAppsContainer();
    const auto rows = RowsOf(program);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]->IsProtected());
    EXPECT_FALSE(rows[0]->Working());
    EXPECT_TRUE(form.appsPlaceholder->isHidden());
    EXPECT_FALSE(form.appsList->isHidden());
  }
}

// "active" only while the program runs: the rows are read again when the window shows, not only
// while it is shown.
TEST_F(MainFormAppsTest, ShowingTheWindowBringsTheWorkingStateUpToDate) {
  TForm3& form = MakeForm();
  form.WMInitMainWindow();
  const std::string program =
      std::filesystem::canonical(dir_.Path()).string() + "/veq-player-" + std::to_string(getpid());
  std::filesystem::copy_file("/bin/sleep", program);
  const pid_t pid = SpawnProcess({program, "120"});
  ASSERT_GT(pid, 0);
  const bool started = Poll([&] { return TProcessUtils::GetPathFromPID(pid) == program; });
  form.AppsManager()->Add(program);
  form.show();
  const bool shownWorking = RowsOf(program).size() == 1 && RowsOf(program)[0]->Working();
  form.hide();
  kill(pid, SIGKILL);
  WaitForExit(pid, -1);
  ASSERT_TRUE(started);
  EXPECT_TRUE(shownWorking);

  form.show();
  ASSERT_EQ(RowsOf(program).size(), 1u);
  EXPECT_FALSE(RowsOf(program)[0]->Working());
}

TEST_F(MainFormAppsTest, WebViewHostsAreNeverListed) {
  TForm3& form = MakeForm();
  form.WMInitMainWindow();
  const std::string host = Program("msedgewebview2.exe");
  form.AppsManager()->Add(host);
  ASSERT_NE(form.AppsManager()->Get(host), nullptr);
  form.ManageAppsContainer();
  EXPECT_TRUE(RowsOf(host).empty());
}

}  // namespace
}  // namespace veq
