// The applications manager against the service with the test core: the desktop's browsers, the
// folder watch, the process scan and the rules of the list.

#include "gui/applications/apps_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QTest>
#include <filesystem>

#include "foundation/system/process_utils.h"
#include "foundation/system/spawn.h"
#include "tests/gui/applications/apps_fixture.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

using AppsManagerTest = test::AppsTest;

// One application as the commands to the service carry it. Tests compare whole JSON values with
// it, so an extra or renamed field fails them.
nlohmann::json App(const std::string& path, bool enabled) {
  return {{"fullPath", path}, {"enabled", enabled}};
}

// Ten entry files give two rows. A row needs the WebBrowser category and a command that leads to
// an existing program; the user's folder comes before the system's, both in order and when two
// files share a name.
TEST_F(AppsManagerTest, BrowsersComeFromTheDesktopEntriesAndTheUserHidesTheSystem) {
  const std::string alpha = Program("browser-alpha");
  const std::string beta = Program("browser-beta");
  test::WriteFile(systemApps_ + "alpha.desktop", Entry("Alpha System", alpha + " %U"));
  // Has the same file name as the system entry above, so it replaces that one: a single row, with
  // the user's title and comment. The quotes and the %U must not end up in the path.
  test::WriteFile(userApps_ + "alpha.desktop",
                  Entry("Alpha", "\"" + alpha + "\" %U", "WebBrowser;", "The user's alpha"));
  // A bare command name, found through PATH, which the fixture starts with the programs folder.
  test::WriteFile(systemApps_ + "beta.desktop", Entry("Beta", "browser-beta %U"));
  test::WriteFile(systemApps_ + "missing.desktop", Entry("Missing", bin_ + "nothing-here %U"));
  // Names the same program as beta.desktop but lacks the browser category, so it neither adds a
  // row nor changes the title "Beta".
  test::WriteFile(systemApps_ + "editor.desktop", Entry("Editor", beta, "Utility;"));
  // Bad input: each is simply missing.
  test::WriteFile(systemApps_ + "garbage.desktop", "\x01\x02 no group\n=\n[Desktop Entry\n");
  // This entry and the next mention browser-beta only as an argument. The command itself is `sh`
  // or `env`, and neither becomes a row.
  test::WriteFile(systemApps_ + "wrapper.desktop", Entry("Wrapper", "sh -c \"browser-beta\""));
  test::WriteFile(systemApps_ + "env.desktop", Entry("Env", "env A=1 browser-beta"));
  test::WriteFile(systemApps_ + "arguments.desktop", Entry("Arguments", "%U --new-window"));
  test::WriteFile(systemApps_ + "empty.desktop", "");

  Connect();
  TVEQAppsManager& manager = Manager();
  manager.PopulateApps();

  const auto& apps = manager.AppsList();
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].FilePath, alpha);
  EXPECT_EQ(apps[0].Title, "Alpha");
  EXPECT_EQ(apps[0].Description, "The user's alpha");
  EXPECT_EQ(apps[0].Filename, "browser-alpha");
  EXPECT_TRUE(apps[0].IsBrowser);
  EXPECT_TRUE(apps[0].IsFiltered);
  EXPECT_EQ(apps[1].FilePath, beta);
  EXPECT_EQ(apps[1].Title, "Beta");

  ASSERT_TRUE(AwaitCount("AddFilteredApps", 1));
  // The one list awaited above may be the greeting's. Once the marker has arrived, so has
  // everything sent before it, and the last list is the final one.
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Sent("AddFilteredApps").back(),
            (nlohmann::json{{"apps", {App(alpha, true), App(beta, true)}}}));
}

TEST_F(AppsManagerTest, ABurstOfChangesCostsOneRebuild) {
  const std::string alpha = Program("browser-alpha");
  test::WriteFile(systemApps_ + "alpha.desktop", Entry("Alpha", alpha));
  Connect();
  TVEQAppsManager& manager = Manager();
  manager.PopulateApps();

  // Three files change in quick succession in both watched folders, and one of them is no desktop
  // entry. Together they must lead to one report.
  const std::string gamma = Program("browser-gamma");
  test::WriteFile(userApps_ + "gamma.desktop", Entry("Gamma", gamma));
  test::WriteFile(systemApps_ + "alpha.desktop", Entry("Alpha Renamed", alpha));
  test::WriteFile(systemApps_ + "notes.txt", "not an entry");

  // The lists sent after the burst: the greeting's and the first one's may still be on their way
  // when the files change, so the burst's report is told apart by what it holds.
  const nlohmann::json afterBurst{{"apps", {App(gamma, true), App(alpha, true)}}};
  // Counts only lists equal to the expected one, which has gamma first because it lies in the
  // user's folder.
  const auto reports = [&] {
    const std::vector<nlohmann::json> sent = Sent("AddFilteredApps");
    return std::count(sent.begin(), sent.end(), afterBurst);
  };
  // qWaitFor keeps Qt's event loop running while it polls; a plain sleep would hold up events on
  // this thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reports() >= 1; }, 30000));
  ASSERT_EQ(manager.AppsList().size(), 2u);
  EXPECT_EQ(manager.AppsList()[0].FilePath, gamma);
  // The JSON holds only path and switch, so the new title does not show in the report. This line
  // is what proves that the changed alpha.desktop was read again.
  EXPECT_EQ(manager.AppsList()[1].Title, "Alpha Renamed");
  // Longer than the pause: no second report follows.
  QTest::qWait(TRegistryMonitor::kPauseMs + 1000);
  // Flushed after the wait, so a late second report would be in the count below.
  ASSERT_TRUE(Flush());
  EXPECT_EQ(reports(), 1);
}

TEST_F(AppsManagerTest, TheUsersListKeepsItsSwitchesAndTheGreetingSendsTheList) {
  const std::string player = Program("player");
  test::WriteFile(userApps_ + "player.desktop",
                  Entry("Player", player, "AudioVideo;", "Plays things"));
  // Stored before the manager is made, and with a path and a switch only; the title and
  // description checked below must come from the desktop entry.
  module_->FilteredApps.SetApp(player, false);
  module_->FilteredApps.SaveToFile();
  TVEQAppsManager& manager = Manager();
  manager.PopulateApps();
  // The entry is no browser and would not be listed by itself. The row is there because the user's
  // list names the program.
  ASSERT_EQ(manager.AppsList().size(), 1u);
  EXPECT_EQ(manager.AppsList()[0].Title, "Player");
  EXPECT_EQ(manager.AppsList()[0].Description, "Plays things");
  EXPECT_FALSE(manager.IsFiltered(player));
  EXPECT_FALSE(manager.AppsList()[0].IsBrowser);

  Connect();  // the service's greeting
  ASSERT_TRUE(AwaitCount("AddFilteredApps", 1));
  // The first list to arrive: the manager was filled before the service was started, so nothing
  // could be sent earlier.
  EXPECT_EQ(Sent("AddFilteredApps")[0], (nlohmann::json{{"apps", {App(player, false)}}}));
}

TEST_F(AppsManagerTest, ListRules) {
  Connect();
  TVEQAppsManager& manager = Manager();
  manager.PopulateApps();
  ASSERT_TRUE(AwaitCount("AddFilteredApps", 1));
  // With no entries the service still gets a list, holding an empty array.
  EXPECT_EQ(Sent("AddFilteredApps").back(), (nlohmann::json{{"apps", nlohmann::json::array()}}));

  const std::string unknown = bin_ + "Unknown";
  // A program that is not listed counts as filtered, although Get finds no item for it.
  EXPECT_TRUE(manager.IsFiltered(unknown));
  EXPECT_FALSE(manager.IsWorking(unknown));
  EXPECT_EQ(manager.Get(unknown), nullptr);
  // Deleting an unlisted program sends nothing, but switching one sends an edit. That edit is the
  // first of the two checked at the end.
  manager.DeleteApp(unknown);
  manager.SetFiltered(unknown, false);

  const std::string tool = Program("Tool");
  // The same path is added three times, twice as an item and once as a plain path. The first item
  // stays as it was, and an item with an empty path is not taken.
  manager.Add(Item(tool, "First", "Tool"));
  manager.Add(Item(tool, "Second", "Tool"));
  manager.Add(tool);
  manager.Add(Item("", "No path"));
  ASSERT_EQ(manager.AppsList().size(), 1u);
  EXPECT_EQ(manager.AppsList()[0].Title, "First");
  // Paths are exact: another case is another program.
  EXPECT_EQ(manager.Get(bin_ + "tool"), nullptr);
  manager.DeleteApp(tool);
  EXPECT_TRUE(manager.AppsList().empty());

  ASSERT_TRUE(Flush());
  const auto edits = Sent("EditFilteredApp");
  ASSERT_EQ(edits.size(), 2u);
  // Action 0 goes with a switch and action 1 with a deletion. The deleted program is sent as
  // disabled although its row was switched on.
  EXPECT_EQ(edits[0], (nlohmann::json{{"app", App(unknown, false)}, {"action", 0}}));
  EXPECT_EQ(edits[1], (nlohmann::json{{"app", App(tool, false)}, {"action", 1}}));
}

// /usr/bin/chromium, a script, starts /usr/lib/chromium/chromium: one row under the entry's name
// and icon, and one switch for both paths at the service.
TEST_F(AppsManagerTest, AWrapperScriptAndTheProgramItStartsAreOneItem) {
  const std::string wrapper = Program("chromium");
  test::WriteFile(systemApps_ + "chromium.desktop",
                  Entry("Chromium Web Browser", "chromium %U") + "Icon=chromium\n");
  const std::string binary = dir_.Path() + "lib/chromium/chromium";
  // These four bytes open an ELF file and mark it as a program, not a script. The literal is split
  // because `\x7FE` would be read as one longer hex escape.
  test::WriteFile(binary, std::string("\x7F"
                                      "ELF",
                                      4));
  // A program (not a script) does not take in another of its name.
  const std::string tool = dir_.Path() + "lib/tool";
  test::WriteFile(tool, std::string("\x7F"
                                    "ELF",
                                    4));
  // No file is written at this path; Add lists it all the same.
  const std::string otherTool = dir_.Path() + "opt/tool";
  Connect();
  TVEQAppsManager& manager = Manager();
  manager.PopulateApps();
  // Makes no row of its own. The wrapper's row has the same file name and is a script, so the
  // binary goes into its RunPaths.
  manager.Add(binary);  // as the process scan adds what it finds running
  manager.Add(tool);
  manager.Add(otherTool);

  const auto& apps = manager.AppsList();
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].FilePath, wrapper);
  EXPECT_EQ(apps[0].Title, "Chromium Web Browser");
  EXPECT_EQ(apps[0].Icon, "chromium");
  EXPECT_EQ(apps[0].RunPaths, std::vector<std::string>{binary});
  // Get finds the item by either path and returns a pointer into the live list, hence the
  // comparison of addresses.
  EXPECT_EQ(manager.Get(binary), &apps[0]);
  EXPECT_EQ(apps[1].FilePath, tool);
  EXPECT_EQ(apps[2].FilePath, otherTool);

  manager.SendAppsToService();
  // Switched through the binary's path and read back through the wrapper's: the switch belongs to
  // the item, not to a path.
  manager.SetFiltered(binary, false);
  EXPECT_FALSE(manager.IsFiltered(wrapper));
  manager.DeleteApp(wrapper);
  EXPECT_EQ(manager.Get(binary), nullptr);
  ASSERT_TRUE(Flush());
  // Three rows give four entries, because the joined row is sent once for each of its paths.
  EXPECT_EQ(Sent("AddFilteredApps").back(),
            (nlohmann::json{
                {"apps",
                 {App(wrapper, true), App(binary, true), App(tool, true), App(otherTool, true)}}}));
  // Each change goes out once per path, the wrapper first, even though the switch was made with
  // the binary's path.
  EXPECT_EQ(Sent("EditFilteredApp"),
            (std::vector<nlohmann::json>{{{"app", App(wrapper, false)}, {"action", 0}},
                                         {{"app", App(binary, false)}, {"action", 0}},
                                         {{"app", App(wrapper, false)}, {"action", 1}},
                                         {{"app", App(binary, false)}, {"action", 1}}}));
}

TEST_F(AppsManagerTest, InfoForAProgramWithAndWithoutAnEntry) {
  const std::string named = Program("named");
  const std::string plain = Program("plain");
  // The plain Name is expected, not the German one. In a desktop entry `\s` stands for a space, so
  // the comment reads "With entry".
  test::WriteFile(systemApps_ + "named.desktop",
                  "[Desktop Entry]\nName=Named\nName[de]=Benannt\nComment=With\\sentry\n"
                  "Icon=named-icon\nExec=" +
                      named + "\n");
  const struct {
    std::string path, title, description, icon;
  } rows[] = {
      {named, "Named", "With entry", "named-icon"},
      {plain, "plain", plain, ""},
      {bin_ + "absent", "absent", bin_ + "absent", ""},
  };
  // Without an entry the title is the file name and the description is the whole path, whether or
  // not the file exists.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const TAppInfoItem app = TVEQAppsManager::GetInfoForEXE(row.path);
    EXPECT_EQ(app.FilePath, row.path);
    EXPECT_EQ(app.Title, row.title);
    EXPECT_EQ(app.Description, row.description);
    EXPECT_EQ(app.Icon, row.icon);
    // The item returned here is switched off, while manager.Add with a path lists a program
    // switched on.
    EXPECT_FALSE(app.IsFiltered);
    EXPECT_FALSE(app.IsBrowser);
  }
}

// A copy of a small program, running until the test ends: under a watched browser name, or
// under a name of this process alone. A scan joins every running program of the browser's name,
// so the tests that run one take turns (a lock on this test program's own file, which every such
// test process shares and none writes).
class RunningBrowserTest : public test::AppsTest {
 protected:
  // Called from SetUp and not from a constructor, so a derived fixture's override takes effect.
  virtual std::string Name() const { return "falkon"; }

  void SetUp() override {
    // The lock lasts as long as a copy of this descriptor is open. O_CLOEXEC keeps the spawned
    // program from holding one.
    turn_ = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(turn_, 0);
    ASSERT_EQ(::flock(turn_, LOCK_EX), 0);
    // Running programs are reported by their resolved path, so links in the temporary folder are
    // resolved here. Only the folder is passed to canonical, since the copy does not exist yet and
    // canonical fails on a missing file. parent_path drops the trailing slash of `bin_`.
    browser_ = fs::canonical(fs::path(bin_).parent_path()).string() + "/" + Name();
    fs::copy_file("/bin/sleep", browser_);
    pid_ = SpawnProcess({browser_, "120"});
    ASSERT_GT(pid_, 0);
    // Running once its executable is the copy.
    ASSERT_TRUE(Poll([&] { return TProcessUtils::GetPathFromPID(pid_) == browser_; }));
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp has failed. With the initial -1, kill would
    // signal every process it is allowed to.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      // Waits for the exit before the lock is given up, so the next test's scan does not find this
      // browser.
      WaitForExit(pid_, -1);
    }
    if (turn_ >= 0) ::close(turn_);
  }

  std::string browser_;
  pid_t pid_ = -1;
  int turn_ = -1;
};

class RunningProgramTest : public RunningBrowserTest {
 protected:
  std::string Name() const override { return "veq-program-" + std::to_string(getpid()); }
};

TEST_F(RunningBrowserTest, AForcedScanAddsTheRunningBrowserAndSendsTheList) {
  Connect();
  TVEQAppsManager& manager = Manager();
  manager.PopulateApps();
  manager.StartMonitors();
  manager.ProcessMonitor().ForceRefresh();
  // The scan's result arrives later, so the row is awaited with the event loop running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager.Get(browser_) != nullptr; }, 30000));
  EXPECT_FALSE(manager.IsWorking(browser_)) << "until the working state is read";
  manager.ReloadWorkingState();
  EXPECT_TRUE(manager.IsWorking(browser_));

  ASSERT_TRUE(Flush());
  const auto lists = Sent("AddFilteredApps");
  ASSERT_FALSE(lists.empty());
  const nlohmann::json& apps = lists.back()["apps"];
  // The scan may also list other browsers running on the machine, so the test looks for its own
  // entry and does not compare the whole list.
  EXPECT_NE(std::find(apps.begin(), apps.end(), App(browser_, true)), apps.end());
  manager.StopMonitors();
  EXPECT_FALSE(manager.ProcessMonitor().Active());
}

TEST_F(RunningBrowserTest, AForcedScanJoinsTheRunningProgramToItsWrapper) {
  // Has the browser's file name but a folder of its own, since the two are joined by name. The
  // script is never run here; the fixture has already started the program.
  const std::string wrapper = dir_.Path() + "wrappers/" + Name();
  test::WriteFile(wrapper, "#!/bin/sh\nexec " + browser_ + " \"$@\"\n");
  chmod(wrapper.c_str(), 0755);
  test::WriteFile(systemApps_ + "falkon.desktop", Entry("Falkon", wrapper + " %u"));
  Connect();
  TVEQAppsManager& manager = Manager();
  manager.PopulateApps();
  manager.StartMonitors();
  manager.ProcessMonitor().ForceRefresh();
  ASSERT_TRUE(QTest::qWaitFor([&] { return manager.Get(browser_) != nullptr; }, 30000));
  EXPECT_EQ(manager.Get(browser_)->FilePath, fs::canonical(wrapper).string());
  EXPECT_EQ(manager.Get(browser_)->RunPaths, std::vector<std::string>{browser_});
  manager.ReloadWorkingState();
  // The item works through its run path, as no process runs under the wrapper's own path.
  EXPECT_TRUE(manager.IsWorking(browser_));
  manager.StopMonitors();
}

TEST_F(RunningProgramTest, AWrapperWorksWhileAProgramOfItsNameRunsAnotherProgramDoesNot) {
  TVEQAppsManager& manager = Manager();
  // A program of the same name elsewhere that does not run, as curl while another copy runs;
  // listed first, so the wrapper does not take it in.
  const std::string namesake = dir_.Path() + "elsewhere/" + Name();
  // Given ELF bytes so that it counts as a program. For a program only its own path decides, so a
  // running process of the same name does not make it work.
  test::WriteFile(namesake, std::string("\x7F"
                                        "ELF",
                                        4));
  manager.Add(Item(namesake, "Namesake", Name()));
  const std::string wrapper = dir_.Path() + "wrapper/" + Name();
  test::WriteFile(wrapper, "#!/bin/sh\nexec " + browser_ + "\n");
  manager.Add(Item(wrapper, "Wrapper", Name()));
  ASSERT_EQ(manager.AppsList().size(), 2u);
  manager.Add(Item(dir_.Path() + "opera/launcher", "Opera", "opera"));
  // Processes whose program cannot be read give no empty name to match.
  manager.Add(Item(dir_.Path() + "folder/", "No file name"));
  manager.ReloadWorkingState();
  // The running process has the path `browser_`, which was never added to the list. The wrapper
  // counts as working by the file name alone.
  EXPECT_TRUE(manager.IsWorking(wrapper));
  EXPECT_FALSE(manager.IsWorking(namesake));
  EXPECT_FALSE(manager.IsWorking(dir_.Path() + "opera/launcher"));
  EXPECT_FALSE(manager.IsWorking(dir_.Path() + "folder/"));
  kill(pid_, SIGKILL);
  WaitForExit(pid_, -1);
  // Keeps TearDown from signalling a process id that has already been waited for and may belong to
  // another process.
  pid_ = -1;
  // The working state is a snapshot; the process's end shows only after this call.
  manager.ReloadWorkingState();
  EXPECT_FALSE(manager.IsWorking(wrapper));
}

}  // namespace
}  // namespace veq
