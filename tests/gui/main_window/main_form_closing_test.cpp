// The main window's closing, quitting, session end, tray menu and first run, with the service
// and the test core.

#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>

#include "foundation/settings/reg_utils.h"
#include "gui/effects/form_blur.h"
#include "gui/main_window/main_hooks.h"
#include "gui/service/service_utils.h"
#include "gui/timers/module_timers.h"
#include "ipc/ipc_wire.h"
#include "platform/services/service_control.h"
#include "tests/gui/main_window/main_form_fixture.h"
#include "tests/gui/service/fake_service_control.h"

namespace veq {
namespace {

using MainFormClosingTest = test::MainFormTest;

// A registry that cannot be opened reads as an empty string, just like a value that was not
// written, so a check against "" cannot tell the two apart.
std::string UserRegistryValue(const std::string& name) {
  const IRegUtilsPtr registry = OpenProductRegistry(rkUserProduct, true);
  return registry ? registry->getRegSetting(name) : std::string();
}

// Timers that never fire during the test.
TTimerIntervals Idle() {
  // An hour is far beyond the longest wait in these tests (30 s), so a timer can be active, which
  // the tests check, without its action running.
  TTimerIntervals intervals;
  const std::chrono::hours hour(1);
  intervals.TrimMemory = intervals.TrimMemoryLater = intervals.MissingFilesChecker = hour;
  intervals.RefreshActiveApps = intervals.UpdateChecker = intervals.ServiceStatusChecker = hour;
  intervals.ErrorLogChecker = intervals.GUIUpdater = intervals.GUIUpdaterLater = hour;
  intervals.ServiceKeepAlive = hour;
  return intervals;
}

// Actions that do nothing, so that TModuleTimers has something to call in each place but no check,
// update or usage event comes out of it.
TTimerActions Quiet() {
  TTimerActions actions;
  actions.Track = [](const std::string&, const std::string&) {};
  actions.CheckService = actions.CheckErrorLog = actions.CheckForUpdate = [] {};
  actions.KeepServiceAlive = [] {};
  return actions;
}

// The same close() has two meanings: on a visible window it hides, on a hidden one it quits. The
// test walks through both, with the window shown again in between.
TEST_F(MainFormClosingTest, CloseHidesAndTellsOnceThenQuitsWhileHidden) {
  module_->Settings.SetShowNotifications(true);
  TForm3& form = MakeForm();
  InitAgainstService();
  AwaitGreeting();
  form.ShowMainForm();
  ASSERT_TRUE(form.isVisible());

  form.btnTitleClose->click();
  EXPECT_FALSE(form.isVisible());
  // The remembered mark is what keeps the notice to one time. It is written in the user's
  // registry, which lies in the test's folder.
  EXPECT_EQ(UserRegistryValue("minimizeNotify"), "true");
  EXPECT_EQ(quits_, 0);
  form.ShowMainForm();
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(quits_, 0);

  // Closed while hidden, as the system does: the program ends.
  form.close();
  // Waits for the core to have received the command, so the quit is seen from the other end of the
  // pipe and not only from the window's own counter.
  ASSERT_TRUE(AwaitCount("Quit", 1));
  EXPECT_EQ(quits_, 1);
  EXPECT_FALSE(module_->IPCClient.GetActive());
  EXPECT_TRUE(prompter_->questions.empty());
}

TEST_F(MainFormClosingTest, AMinimizedStartWithoutATrayStillShowsTheWindow) {
  TForm3& form = MakeForm();
  form.WMInitMainWindow();
  // A precondition of the test: with a tray present, a minimized start could stay out of sight,
  // and the checks below would not hold.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  form.ShowMinimizedForm();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.isMinimized());
  // The task bar's entry has the shield icon.
  EXPECT_FALSE(form.windowIcon().isNull());
  // A second copy (the menu entry) hands over: the window comes up.
  form.ShowMainForm();
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
}

// The counterpart of the first test: closing still hides the window, but as no notice is given, no
// mark is written, and a later close with notifications on can still tell the user.
TEST_F(MainFormClosingTest, WithoutNotificationsNothingIsRemembered) {
  module_->Settings.SetShowNotifications(false);
  TForm3& form = MakeForm();
  form.WMInitMainWindow();
  form.ShowMainForm();
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(UserRegistryValue("minimizeNotify"), "");
}

TEST_F(MainFormClosingTest, SigtermWhileShownQuitsWithoutAQuestion) {
  TForm3& form = MakeForm();
  InitAgainstService();
  AwaitGreeting();
  form.ShowMainForm();
  // The signal goes to the test process itself. The quit is not expected on return from raise(),
  // so the event loop has to run until it is counted.
  raise(SIGTERM);
  ASSERT_TRUE(QTest::qWaitFor([&] { return quits_ == 1; }, 30000));
  // A global flag, which the fixture clears before and after each test so that this one does not
  // change how later windows close.
  EXPECT_TRUE(SessionEnding);
  ASSERT_TRUE(AwaitCount("Quit", 1));
  EXPECT_TRUE(prompter_->questions.empty());
}

TEST_F(MainFormClosingTest, QuitCancelKeepsEverythingYesLeavesTheServiceRunning) {
  TForm3& form = MakeForm();
  const pid_t service = InitAgainstService();
  AwaitGreeting();
  TModuleTimers timers(*module_, Idle(), Quiet());
  ASSERT_TRUE(timers.ServiceKeepAlive.isActive());

  // Cancel has to leave no trace: the question was asked, yet the keep-alive timer and the pipe
  // client stay as they were. The second attempt below depends on that.
  prompter_->answer = TPromptAnswer::paCancel;
  form.QuitIntent();
  EXPECT_EQ(prompter_->questions.size(), 1u);
  EXPECT_EQ(quits_, 0);
  EXPECT_TRUE(timers.ServiceKeepAlive.isActive());
  EXPECT_TRUE(module_->IPCClient.GetActive());

  prompter_->answer = TPromptAnswer::paYes;
  form.QuitIntent();
  EXPECT_EQ(quits_, 1);
  // The keep-alive timer has to stop with the quit.
  EXPECT_FALSE(timers.ServiceKeepAlive.isActive());
  ASSERT_TRUE(AwaitCount("Quit", 1));
  EXPECT_EQ(Count("QuitForce"), 0u);
  // Signal 0 delivers nothing and only asks whether the process exists.
  EXPECT_EQ(kill(service, 0), 0) << "the service runs on";
}

TEST_F(MainFormClosingTest, QuitNoStopsTheServiceFirst) {
  auto control = std::make_shared<test::FakeServiceControl>();
  control->state = TServiceState::Active;
  // The control is shared by the whole program, so the earlier one is kept here and put back right
  // after the quit, before the checks.
  const auto previous = TServiceUtils::SetServiceControl(control);
  TForm3& form = MakeForm();
  const pid_t service = InitAgainstService();
  AwaitGreeting();
  TModuleTimers timers(*module_, Idle(), Quiet());

  prompter_->answer = TPromptAnswer::paNo;
  form.QuitIntent();
  TServiceUtils::SetServiceControl(previous);
  EXPECT_EQ(control->state, TServiceState::Inactive) << "stopped through the service control";
  EXPECT_EQ(quits_, 1);
  EXPECT_FALSE(timers.ServiceKeepAlive.isActive());
  // The service that the fake control could not stop stops itself on "QuitForce".
  ASSERT_TRUE(AwaitCount("QuitForce", 1));
  EXPECT_EQ(Finish(service), 0);
  // Only one of the two commands may arrive. A "Quit" after "QuitForce" would be sent to a service
  // that has already ended.
  EXPECT_EQ(Count("Quit"), 0u) << "the service had gone";
}

TEST_F(MainFormClosingTest, QuitNoStopsTheServiceThroughThePlainBackEnd) {
  // This control works on real processes. It is given the pid file and the pipe's lock path of the
  // fixture's service, so that it finds and stops the very process that InitAgainstService
  // started.
  const auto previous = TServiceUtils::SetServiceControl(MakeProcessServiceControl(
      VEQ_SERVICE_PROGRAM, {"--core", VEQ_FAKE_CORE}, pidFile_, PipeLockPath(socket_)));
  TForm3& form = MakeForm();
  const pid_t service = InitAgainstService();
  AwaitGreeting();

  prompter_->answer = TPromptAnswer::paNo;
  form.QuitIntent();
  TServiceUtils::SetServiceControl(previous);
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(Finish(service), 0) << "stopped before the program ended";
  EXPECT_FALSE(module_->IPCClient.GetActive());
}

TEST_F(MainFormClosingTest, TrayMenuOffersEnableOrDisable) {
  TForm3& form = MakeForm();
  form.WMInitMainWindow();
  QAction* enable = form.taskbarPopup->findChild<QAction*>("EnableTessaline");
  QAction* disable = form.taskbarPopup->findChild<QAction*>("DisableTessaline");
  ASSERT_NE(enable, nullptr);
  ASSERT_NE(disable, nullptr);
  // One layer is enough to count as enabled: with 0 on, Enable is offered, and with 1 or 4 on,
  // Disable is.
  const struct {
    int layersOn;
    bool enable;
  } cases[] = {{0, true}, {1, false}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layersOn);
    SetLayers(c.layersOn);
    // The items are brought up to date as the menu is about to open, so the signal is sent by hand
    // instead of opening a popup.
    emit form.taskbarPopup->aboutToShow();
    EXPECT_EQ(enable->isEnabled(), c.enable);
    EXPECT_EQ(disable->isEnabled(), !c.enable);
  }
  // Relies on the last case above, which left four layers on: trigger() on a disabled action does
  // nothing.
  disable->trigger();
  EXPECT_FALSE(module_->Settings.GetProtectionEnabled());
  EXPECT_EQ(events_.back(), "page|popup / disableClick");
}

TEST_F(MainFormClosingTest, FirstRunBlursRecordsAndCounts) {
  int splashes = 0;
  // The hook is global and refers to a local variable, so it has to be emptied before this test
  // returns.
  MainWindowHooks().ShowSplash = [&](QWidget&) { ++splashes; };
  TMainWindowOptions options;
  options.BlockingStartedDelay = std::chrono::milliseconds(1);
  TForm3& form = MakeForm(options);
  form.WMInitMainWindow();
  module_->Counters().requestsBlocked = 7;
  form.ShowMainForm();

  // The argument is compared with its case: "/First" is not a first run, so nothing is disabled or
  // recorded.
  form.WMShowMyOtherForm("/First");
  EXPECT_TRUE(form.isEnabled());
  EXPECT_EQ(UserRegistryValue("ver"), "");

  form.WMShowMyOtherForm("/first");
  MainWindowHooks().ShowSplash = nullptr;
  EXPECT_EQ(splashes, 1);
  // The window stays disabled under the blur, because the splash in this test only counts its call
  // and does not end the first run.
  EXPECT_FALSE(form.isEnabled());
  EXPECT_NE(FormBlurOverlay(), nullptr);
  EXPECT_NE(UserRegistryValue("ver"), "");
  EXPECT_NE(std::find(events_.begin(), events_.end(), "program|install"), events_.end());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return std::find(events_.begin(), events_.end(), "page|blockingStarted") != events_.end();
      },
      30000));
  RemoveFormBlur();
}

TEST_F(MainFormClosingTest, AFailingSplashLeavesTheWindowUsable) {
  // With no function in the hook there is no splash that could give the window back, so a disabled
  // or blurred window would stay that way.
  MainWindowHooks().ShowSplash = nullptr;
  TForm3& form = MakeForm();
  form.WMInitMainWindow();
  form.ShowMainForm();
  form.WMShowMyOtherForm("/first");
  EXPECT_TRUE(form.isEnabled());
  EXPECT_EQ(FormBlurOverlay(), nullptr);
}

}  // namespace
}  // namespace veq
