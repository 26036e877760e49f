// The housekeeping timers with shortened intervals: one-shots fire once, two timers take their
// second interval, the version check, the missing-files question and the keep-alive.

#include "gui/timers/module_timers.h"

#include <gtest/gtest.h>

#include <QTest>

#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/system/process_utils.h"
#include "gui/data_module.h"
#include "gui/seams/prompter.h"
#include "tests/gui/diagnostics/diagnostics_fixture.h"
#include "tests/gui/fake_main_view.h"
#include "tests/gui/fake_prompter.h"
#include "tests/gui/recording_elevation.h"
#include "tests/support/file_io.h"

namespace veq {
namespace {

using namespace std::chrono_literals;

// Each test builds its own TModuleTimers, with either real or shortened intervals, and drives it
// by calling the tick methods directly or by letting Qt's event loop fire the timers. What the
// timers do is seen through the recorders, the fake view and the fake prompter.
class ModuleTimersTest : public test::DiagnosticsTest {
 protected:
  ModuleTimersTest() {
    // Empty files are enough for the missing-files check to find nothing missing, until a test
    // removes one.
    for (const std::string_view name : {kGuiProgramName, kServiceProgramName, kNetFilterLibraryName,
                                        kNetworkLibraryName, kCoreLibraryName}) {
      test::WriteFile(Paths().AppDir + std::string(name), "");
    }
    module_.SetMainView(&view_);
  }

  // Every interval 1 ms but the second ones.
  static TTimerIntervals Short() {
    TTimerIntervals intervals;
    // The second intervals keep their defaults, so a test can tell that a timer has switched: it
    // then stands at 60000 or 43200000 ms instead of 1.
    intervals.TrimMemory = intervals.MissingFilesChecker = intervals.RefreshActiveApps =
        intervals.UpdateChecker = intervals.ServiceStatusChecker = intervals.ErrorLogChecker =
            intervals.GUIUpdater = intervals.ServiceKeepAlive = 1ms;
    return intervals;
  }
  // The callbacks capture the fixture, so timers built with them must not outlive it; the tests
  // keep them as locals.
  TTimerActions Recorders() {
    TTimerActions actions;
    actions.Track = [this](const std::string& category, const std::string& action) {
      events_.push_back(category + "/" + action);
    };
    actions.CheckService = [this] { ++serviceChecks_; };
    actions.CheckErrorLog = [this] { ++errorLogChecks_; };
    actions.CheckForUpdate = [this] { ++updateChecks_; };
    actions.KeepServiceAlive = [this] { ++keepAlives_; };
    return actions;
  }

  // Declared ahead of the module, which is given its address, so the view is destroyed after it.
  test::FakeMainView view_;
  T_ module_{dir_.Path() + "pipe"};
  std::shared_ptr<test::FakePrompter> prompter_ = std::make_shared<test::FakePrompter>();
  test::ScopedSeam<IPrompterPtr> prompterSeam_{&SetPrompter, prompter_};
  std::shared_ptr<test::RecordingElevation> elevation_ =
      std::make_shared<test::RecordingElevation>();
  test::ScopedSeam<std::shared_ptr<IElevation>> elevationSeam_{&TProcessUtils::SetElevation,
                                                               elevation_};
  std::vector<std::string> events_;
  int serviceChecks_ = 0, errorLogChecks_ = 0, updateChecks_ = 0, keepAlives_ = 0;
};

TEST_F(ModuleTimersTest, TheIntervalsOfTheForm) {
  // Empty braces take the default intervals. No events are processed in this test, so no timer
  // fires while the table is checked.
  TModuleTimers timers(module_, {}, Recorders());
  const struct {
    const char* name;
    // A reference, since a QTimer cannot be copied; the timers object has to outlive the table.
    const QTimer& timer;
    int interval;
    bool active;
  } kRows[] = {
      {"TrimMemory", timers.TrimMemory, 5000, true},
      {"MissingFilesChecker", timers.MissingFilesChecker, 70000, true},
      {"RefreshActiveApps", timers.RefreshActiveApps, 10000, true},
      {"UpdateChecker", timers.UpdateChecker, 10000, true},
      {"ServiceStatusChecker", timers.ServiceStatusChecker, 80000, true},
      {"ErrorLogChecker", timers.ErrorLogChecker, 900000, true},
      {"GUIUpdater", timers.GUIUpdater, 10000, true},
      {"ServiceKeepAlive", timers.ServiceKeepAlive, 10000, true},
      {"IPCKeepAlive", timers.IPCKeepAlive, 10000, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.timer.interval(), row.interval);
    EXPECT_EQ(row.timer.isActive(), row.active);
  }
}

TEST_F(ModuleTimersTest, OneShotsFireOnceAndTwoTimersTakeTheirSecondInterval) {
  view_.visible = true;
  TModuleTimers timers(module_, Short(), Recorders());
  // QTimers fire only while events are processed, which qWaitFor does. The repeating keep-alive
  // serves as the yardstick: by its 20th tick a 1 ms timer that wrongly repeated would have
  // counted more than once.
  ASSERT_TRUE(QTest::qWaitFor([this] { return keepAlives_ >= 20; }));
  EXPECT_EQ(serviceChecks_, 1);
  EXPECT_EQ(errorLogChecks_, 1);
  EXPECT_EQ(updateChecks_, 1) << "the second interval is 12 hours";
  EXPECT_EQ(events_, (std::vector<std::string>{"program/updated"})) << "no version stored yet";
  EXPECT_TRUE(prompter_->questions.empty()) << "no program file is missing";
  for (const QTimer* once : {&timers.MissingFilesChecker, &timers.UpdateChecker,
                             &timers.ServiceStatusChecker, &timers.ErrorLogChecker}) {
    EXPECT_FALSE(once->isActive());
  }
  EXPECT_EQ(timers.TrimMemory.interval(), 60000);
  // 12 hours: 12 * 3600 * 1000 ms.
  EXPECT_EQ(timers.GUIUpdater.interval(), 43200000);
  EXPECT_TRUE(timers.TrimMemory.isActive());
  EXPECT_TRUE(timers.GUIUpdater.isActive());
  EXPECT_FALSE(timers.IPCKeepAlive.isActive());
  // The refresh timer repeats, and the view was made visible above, so the container is refreshed
  // more than once.
  EXPECT_GT(std::count(view_.calls.begin(), view_.calls.end(), "ManageAppsContainer"), 1);
}

TEST_F(ModuleTimersTest, AHiddenMainWindowIsNotRefreshed) {
  TModuleTimers timers(module_, {}, Recorders());
  // Visibility is looked at on each tick, not when the timers are built: the same object skips the
  // first refresh and does the second.
  timers.RefreshActiveAppsTimer();
  EXPECT_TRUE(view_.calls.empty());
  view_.visible = true;
  timers.RefreshActiveAppsTimer();
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"ManageAppsContainer"}));
}

TEST_F(ModuleTimersTest, ANewVersionIsReportedOnceAndClearsTheDiagnosticsFlags) {
  // An older stored version makes this run count as the first after an update, with both flags
  // left over from before it.
  UserKey()->setRegSetting("ver", "0.0.1");
  UserKey()->setRegSetting("snr", "1");
  UserKey()->setRegSetting("erf", "1");
  {
    // The scope ends the first run before the next one starts, while the registry values carry
    // over.
    TModuleTimers timers(module_, {}, Recorders());
    timers.UpdateCheckerTimer();
    EXPECT_FALSE(timers.UpdateChecker.isActive());
  }
  EXPECT_EQ(events_, (std::vector<std::string>{"program/updated"}));
  EXPECT_EQ(UserKey()->getRegSetting("ver"), TFileUtils::GetBuildInfoAsString());
  EXPECT_EQ(UserKey()->getRegSetting("snr"), "");
  EXPECT_EQ(UserKey()->getRegSetting("erf"), "");
  // Set again after being cleared, to show that a run whose version is already stored leaves the
  // flag alone and reports no event.
  UserKey()->setRegSetting("snr", "1");

  TModuleTimers nextRun(module_, {}, Recorders());
  nextRun.UpdateCheckerTimer();
  EXPECT_EQ(events_.size(), 1u);
  EXPECT_EQ(UserKey()->getRegSetting("snr"), "1");
}

TEST_F(ModuleTimersTest, AMissingProgramFileAsksOnceAndOkReinstallsElevated) {
  std::filesystem::remove(Paths().AppDir + std::string(kCoreLibraryName));
  // The file stays missing for both passes; only the answer differs. The recorded questions and
  // calls are emptied first, so each pass is judged on its own.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    prompter_->questions.clear();
    elevation_->calls.clear();
    prompter_->yes = ok;
    TModuleTimers timers(module_, Short(), Recorders());
    ASSERT_TRUE(QTest::qWaitFor([this] { return keepAlives_ >= 20; }));
    // Without this reset the second pass would find the count already at 20, and its wait would
    // end before any timer had fired.
    keepAlives_ = 0;
    EXPECT_EQ(prompter_->questions,
              (std::vector<std::string>{
                  "Some components needed by Tessaline are missing. Reinstall Tessaline?"}));
    EXPECT_EQ(elevation_->calls, ok ? std::vector<std::string>{Paths().GuiExeFile + " /updateForce"}
                                    : std::vector<std::string>{});
  }
}

TEST_F(ModuleTimersTest, TheKeepAliveMakesSureOfTheServiceEveryTick) {
  TModuleTimers timers(module_, {}, Recorders());
  // Called directly, so three calls must give exactly three counts, and the timer must still be
  // running afterwards.
  for (int i = 0; i < 3; ++i) timers.ServiceKeepAliveTimer();
  EXPECT_EQ(keepAlives_, 3);
  EXPECT_TRUE(timers.ServiceKeepAlive.isActive());
}

TEST_F(ModuleTimersTest, TheProgramsKeepAliveStartsACrashedServiceNotAStoppedOne) {
  // Each reading of the clock a second later, so the start's wait ends at once.
  test::ScopedSeam<TClock> stepping{&SetClock, [time = clockTime_] { return *time += 1s; }};
  TTimerActions actions = Recorders();
  // With no callback given, the tick uses the program's own keep-alive, which works on the
  // fixture's service control.
  actions.KeepServiceAlive = nullptr;
  TModuleTimers timers(module_, {}, actions);
  // Inactive without the failed mark is a service that was stopped, which must stay stopped. The
  // same state with the mark, set below, is a crash and leads to one start.
  control_->state = TServiceState::Inactive;
  timers.ServiceKeepAliveTimer();
  EXPECT_EQ(control_->starts, 0);
  control_->failed = true;
  timers.ServiceKeepAliveTimer();
  EXPECT_EQ(control_->starts, 1);
  EXPECT_EQ(control_->state, TServiceState::Active);
}

}  // namespace
}  // namespace veq
