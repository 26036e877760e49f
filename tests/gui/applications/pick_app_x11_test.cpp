// The picker on a real X server: a small Qt window started by the test, named by a desktop
// entry, is offered. Needs xvfb-run; skipped without it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <filesystem>
#include <memory>
#include <sstream>

#include "foundation/system/spawn.h"
#include "gui/applications/app_info_frame.h"
#include "gui/applications/pick_app.h"
#include "gui/controls/ellipsis_label.h"
#include "tests/gui/applications/apps_fixture.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

using PickAppX11Test = test::AppsTest;

TEST_F(PickAppX11Test, ThePickerListsAWindowOfTheXServer) {
  const std::string xvfbRun = FindProgram("xvfb-run");
  if (xvfbRun.empty()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs it)";
  const std::string probe = fs::canonical(VEQ_GUI_WINDOW_PROBE).string();
  test::WriteFile(userApps_ + "probe.desktop",
                  Entry("Probe Window", probe, "Utility;", "A window of the test"));
  const std::string ready = dir_.Path() + "display";
  const std::string stop = dir_.Path() + "stop";
  pid_t server = -1;
  {
    test::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    server = SpawnProcess({xvfbRun, "-a", probe, ready, stop});
  }
  ASSERT_GT(server, 0);
  // The window closes, and the X server with it, however the test ends.
  const std::shared_ptr<void> closer(nullptr, [&](void*) {
    test::WriteFile(stop, "");
    WaitForExit(server, 60000);
  });
  ASSERT_TRUE(Poll([&] { return fs::exists(ready); })) << "the window did not come up";
  std::stringstream lines(test::ReadFile(ready));
  std::string displayName, authority;
  std::getline(lines, displayName);
  std::getline(lines, authority);
  test::ScopedEnv display("DISPLAY", displayName.c_str());
  test::ScopedEnv xauthority("XAUTHORITY", authority.c_str());

  TPickApp picker(Manager());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        picker.LoadApps();
        return !picker.Rows().empty();
      },
      20000));
  ASSERT_EQ(picker.Rows().size(), 1u);
  EXPECT_EQ(picker.Rows()[0]->ExePath(), probe);
  EXPECT_EQ(picker.Rows()[0]->sLabel1()->FullText(), "Probe Window");
  EXPECT_EQ(picker.Rows()[0]->sLabel2()->FullText(), "A window of the test");
}

}  // namespace
}  // namespace veq
