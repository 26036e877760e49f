// The main window's status block, switches and counters with the service and the test core.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QToolTip>
#include <nlohmann/json.hpp>
#include <vector>

#include "gui/controls/image.h"
#include "gui/controls/toggle.h"
#include "gui/ipc/pipe_access.h"
#include "gui/main_window/main_texts.h"
#include "gui/theme/theme.h"
#include "tests/gui/main_window/main_form_fixture.h"

namespace veq {
namespace {

using MainFormStateTest = test::MainFormTest;

// With downloaded lists in the core's engine.
constexpr const char* kFormState =
    R"({"enabledFiltersCount":3,"loadedRulesCount":12000,"lastFilterChecked":0,"enabled":true,)"
    R"("listSource":2})";
// The start of the subtitle when some layers are on and others off. ThreeLayersWarnWithTheGapText
// expects it in front, followed by a line break.
const std::string kGap = "Turn on every real-time protection layer to fix.";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Follows one window from the connection to the protected state: no verdict before the core's
// state, then DISABLED with the button, then one click that turns on everything.
TEST_F(MainFormStateTest, DisabledUntilFixNowThenProtected) {
  SetLayers(0);
  TForm3& form = MakeForm();
  InitAgainstService();
  EXPECT_EQ(Title(), "Starting") << "the switches say nothing before the core's state";
  EXPECT_FALSE(FixNowShown());

  AwaitGreeting();
  AwaitState(kFormState);
  EXPECT_TRUE(FixNowShown()) << "shown once greeted";
  EXPECT_EQ(Title(), "DISABLED");
  // The numbers come from kFormState: 12000 rules are shortened to "12k+", the 3 filters are shown
  // as they are, and a last check of 0 reads as "never".
  EXPECT_TRUE(Contains(Subtitle(), "12k+ rules")) << Subtitle();
  EXPECT_TRUE(Contains(Subtitle(), "3 filters")) << Subtitle();
  EXPECT_TRUE(Contains(Subtitle(), "never</font>)")) << Subtitle();

  form.mainButton->OnClick();
  // One command for each of the four layers, all in the same category and all switched on.
  ASSERT_TRUE(AwaitCount("SetSetting", 4));
  for (const nlohmann::json& setting : Received("SetSetting")) {
    EXPECT_EQ(setting["category"], "RealTime");
    EXPECT_EQ(setting["value"], true);
  }
  // The title follows the window's own settings at once. No further state from the core is needed
  // for it.
  EXPECT_EQ(Title(), "You Are Protected");
  EXPECT_TRUE(form.mainButton->isHidden());
}

TEST_F(MainFormStateTest, ThreeLayersWarnWithTheGapText) {
  // SetLayers switches on in a fixed order, so 3 means ad blocking, trackers and security on, and
  // annoyances off, since 3 > 3 is false.
  SetLayers(3);
  MakeForm();
  InitAgainstService();
  AwaitGreeting();
  AwaitState(kFormState);
  EXPECT_TRUE(FixNowShown());
  EXPECT_EQ(Title(), "Warning");
  // rfind from position 0 matches only at the very start, so this checks that the gap text comes
  // before the line with the rules.
  EXPECT_EQ(Subtitle().rfind(kGap + "<br>", 0), 0u) << Subtitle();
}

TEST_F(MainFormStateTest, FourLayersLookProtectedOnlyOnceTheCoreSentItsState) {
  SetLayers(4);
  MakeForm();
  InitAgainstService();
  AwaitGreeting();
  // The opposite of a gap: all switches are on, which alone must not turn the title green. Only
  // the state that follows does.
  EXPECT_EQ(Title(), "Starting");
  EXPECT_FALSE(FixNowShown());
  AwaitState(kFormState);
  EXPECT_EQ(Title(), "You Are Protected");
  EXPECT_FALSE(FixNowShown());
}

// A first start: the tracking list came first, the ad list's download is still to come. The
// window filters with what it has but is not green until the core's engine holds every list.
TEST_F(MainFormStateTest, NotProtectedUntilTheAdListsDownloadIsIn) {
  SetLayers(4);
  MakeForm();
  InitAgainstService();
  AwaitGreeting();
  // The rule count is already large (30046, shown as "30k+"), so it is "listsAwaited" alone that
  // holds the title at "Starting".
  AwaitState(
      R"({"enabledFiltersCount":2,"loadedRulesCount":30046,"lastFilterChecked":0,"enabled":true,)"
      R"("listSource":2,"listsAwaited":true})");
  EXPECT_EQ(Title(), "Starting");
  EXPECT_TRUE(Contains(Subtitle(), "30k+ rules")) << Subtitle();
  EXPECT_TRUE(Contains(Subtitle(), "(the filter lists are loading)")) << Subtitle();
  // Sent with CoreSends and not AwaitState: AwaitState waits for a flag that the first state has
  // already set, so it would not wait for this one. The title is awaited instead. "listsAwaited"
  // is left out here, which counts as false.
  CoreSends("StateSetTo",
            R"({"enabledFiltersCount":2,"loadedRulesCount":90000,"lastFilterChecked":1781000000,)"
            R"("enabled":true,"listSource":2})");
  ASSERT_TRUE(AwaitTitle("You Are Protected")) << Subtitle();
  EXPECT_FALSE(Contains(Subtitle(), "loading")) << Subtitle();
}

TEST_F(MainFormStateTest, StartingUntilTheCoresFirstEngineNotNoRules) {
  SetLayers(4);
  MakeForm();
  InitAgainstService();
  AwaitGreeting();
  // A restarted core's state while its lists load: no rules in an engine that is not built yet.
  AwaitState(
      R"({"enabledFiltersCount":3,"loadedRulesCount":0,"lastFilterChecked":0,"enabled":true,)"
      R"("starting":true})");
  // The state says enabled and all layers are on, but "starting" goes before the count of 0, which
  // would otherwise read as an empty engine.
  EXPECT_EQ(Title(), "Starting");
  EXPECT_TRUE(Contains(Subtitle(), "loading its filter lists")) << Subtitle();
  EXPECT_FALSE(Contains(Subtitle(), "0 rules")) << Subtitle();
  EXPECT_FALSE(Contains(Subtitle(), "No filter list is loaded")) << Subtitle();
  CoreSends("StateSetTo", kFormState);
  ASSERT_TRUE(AwaitTitle("You Are Protected")) << Subtitle();
}

TEST_F(MainFormStateTest, OnlyTheBuiltInListOrAFailedDownloadIsNoReasonToLookFine) {
  SetLayers(4);
  MakeForm();
  InitAgainstService();
  AwaitGreeting();
  // An offline first start: the seeded list 1 alone, every download failed.
  AwaitState(
      R"({"enabledFiltersCount":5,"loadedRulesCount":46,"lastFilterChecked":0,"enabled":true,)"
      R"("lastFilterFailure":1781600000,"listSource":1})");
  // 46 rules from list source 1 are a warning, although the core is enabled and every layer is on.
  // No button is offered, because switching layers on would not help.
  EXPECT_EQ(Title(), "Warning");
  EXPECT_FALSE(FixNowShown()) << "every layer is on already";
  EXPECT_TRUE(Contains(Subtitle(), "Only the built-in starter list is in use")) << Subtitle();
  EXPECT_TRUE(Contains(Subtitle(), "A filter list download failed on")) << Subtitle();

  // The lists are downloaded, and the core says so while its engine still holds the built-in
  // list alone: the files on disk filter nothing yet.
  WriteDownloadedList();
  // Only the time of the last check and the missing failure differ from the state before. The
  // source is still 1, and it has to decide, not the file that was just written.
  CoreSends("StateSetTo",
            R"({"enabledFiltersCount":5,"loadedRulesCount":46,"lastFilterChecked":1781600000,)"
            R"("enabled":true,"listSource":1})");
  // That state carries no failure: its arrival clears the failure line.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !Contains(Subtitle(), "A filter list download failed"); }, 30000))
      << Subtitle();
  // Read only after the failure line has gone, which shows that the new state was taken in.
  // Without that wait, the old state would pass this check too.
  EXPECT_EQ(Title(), "Warning");
  EXPECT_TRUE(Contains(Subtitle(), "Only the built-in starter list is in use")) << Subtitle();

  // The rebuilt engine is in place.
  CoreSends("StateSetTo", kFormState);
  ASSERT_TRUE(AwaitTitle("You Are Protected")) << Subtitle();
}

// Takes one window through connected, broken off and connected again. Title and counter colour
// have to change together at each turn.
TEST_F(MainFormStateTest, TheTitleFollowsTheServiceThroughAStopAndAStart) {
  SetLayers(4);
  TForm3& form = MakeForm();
  const TThemePalette palette = GetThemePalette(false);
  // Reads the colour anew at each call, so the same lambda serves before the break, after it and
  // after the restart.
  const auto counterColor = [&] {
    return form.labelAdsBlocked->palette().color(QPalette::WindowText);
  };
  const pid_t pid = InitAgainstService();
  AwaitGreeting();
  AwaitState(kFormState);
  ASSERT_EQ(Title(), "You Are Protected");
  EXPECT_EQ(counterColor(), palette.SuccessColor);

  // SIGKILL leaves the service no chance to say goodbye, so the window can learn of it only from
  // the broken connection.
  Signal(pid, SIGKILL);
  // The title changes with the break itself, not at some later tick.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !module_->IPCClient.GetIsConnected(); }, 30000));
  EXPECT_EQ(Title(), "Not Protected");
  EXPECT_TRUE(Contains(Subtitle(), "The filtering service is not running.")) << Subtitle();
  EXPECT_FALSE(FixNowShown());
  EXPECT_EQ(counterColor(), palette.SecondaryTextColor) << "the counters of a stopped service";

  // Started again: the reconnect timer's next tick finds it.
  ASSERT_TRUE(AwaitServing(Start()));
  // Called by hand so that the test need not wait for the timer.
  module_->IPCClient.KeepAlive();
  ASSERT_TRUE(module_->IPCClient.GetIsConnected());
  // The state from before the break must not count for the new connection: the window goes back to
  // "Starting" until the new core has sent its own.
  EXPECT_EQ(Title(), "Starting");
  // The gate stands open, so the new core starts alone; what it is asked to send before it has
  // taken this client in is dropped.
  ASSERT_TRUE(AwaitCount("InitClient", 2));
  AwaitState(kFormState);
  EXPECT_EQ(Title(), "You Are Protected");
  EXPECT_EQ(counterColor(), palette.SuccessColor);
}

TEST_F(MainFormStateTest, AfterAnEngineErrorNothingIsProtected) {
  SetLayers(4);
  MakeForm();
  InitAgainstService();
  AwaitGreeting();
  AwaitState(kFormState);
  ASSERT_EQ(Title(), "You Are Protected");
  // Sent on a healthy connection with all layers on, so neither a break nor a switch can explain
  // the change of title.
  CoreSends("EngineError", "VEQ_START failed: no engine");
  ASSERT_TRUE(AwaitTitle("Not Protected"));
  EXPECT_FALSE(FixNowShown());
}

TEST_F(MainFormStateTest, AFailedCoreStartIsNotProtected) {
  // The service inherits its environment when it is started, so the variable has to be set before
  // InitAgainstService and stay set after it.
  test::ScopedEnv fail("VEQ_FAKE_START_FAIL", "no engine");
  SetLayers(4);
  MakeForm();
  InitAgainstService();
  // With false the wait for "InitClient" is left out: a core that fails to start takes no client
  // in, and the wait would only run out.
  AwaitGreeting(false);
  ASSERT_TRUE(AwaitTitle("Not Protected")) << Title();
  EXPECT_FALSE(FixNowShown());
  // A window that connects after the failed start learns of it as well.
  module_->IPCClient.SetActive(false);
  module_->IPCClient.SetActive(true);
  ASSERT_TRUE(module_->IPCClient.GetIsConnected());
  EXPECT_EQ(Title(), "Starting");
  EXPECT_TRUE(AwaitTitle("Not Protected")) << Title();
}

// Two reasons for having no service are told apart: no right to connect, where the controls are
// hidden, and a stopped service, where they stay because the user may still use them.
TEST_F(MainFormStateTest, LockedOutOffersNoControlThatNeedsTheService) {
  const struct {
    const char* name;
    // The group ids given to the module. Only the last case has 990 among them. The middle case
    // shows that being listed is not enough: without the group itself, the result is the same as
    // outside it.
    std::vector<gid_t> groups;
    bool listed;
    const char* title;
    bool offered;  // the switches, the HTTPS button and the tray's Enable item
  } cases[] = {
      {"outside the group", {1001}, false, "No Access", false},
      {"added, not yet signed in again", {1001}, true, "No Access", false},
      {"in the group, the service stopped", {1001, 990}, true, "Not Protected", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The window holds a reference to the module, so it has to go before the module is replaced.
    form_.reset();
    RemakeModuleFor(c.groups, c.listed);
    module_->Start();
    // HTTPS filtering off and no layer on are the settings under which the HTTPS button and the
    // Enable item would be offered. If they are missing, the lockout is the reason.
    module_->Settings.SetHTTPSFiltering(false);
    SetLayers(0);
    TForm3& form = MakeForm();
    form.WMInitMainWindow();
    // isVisible() is true only when the window itself is shown, so without this the checks for
    // offered controls would fail.
    form.ShowMainForm();
    EXPECT_EQ(Title(), c.title);
    EXPECT_EQ(form.fixHTTPSButton->isVisible(), c.offered);
    EXPECT_EQ(form.fixHTTPSImage->isVisible(), c.offered);
    for (TVeqToggle* slider : {form.sliderAdBlocking, form.sliderPrivacy, form.sliderSecurity,
                               form.sliderAnnoyances, form.sliderGhost}) {
      EXPECT_EQ(slider->isVisible(), c.offered) << slider->objectName().toStdString();
    }
    form.UpdateTrayMenu();
    EXPECT_EQ(form.taskbarPopup->findChild<QAction*>("EnableTessaline")->isEnabled(), c.offered);
    // Not tied to c.offered: with no layer on there is nothing to disable in any of the cases.
    EXPECT_FALSE(form.taskbarPopup->findChild<QAction*>("DisableTessaline")->isEnabled());
  }
}

// Switching HTTPS filtering on shows the roots going into the stores until the service says
// they are in, then nothing, or each store that did not take them, by name; switching off shows
// their removal the same way.
TEST_F(MainFormStateTest, TheRootsShowTheirProgressUntilEveryStoreHasThemAndNameAFailedOne) {
  // Switched off first, as the button is only there while HTTPS filtering is off.
  module_->Settings.SetHTTPSFiltering(false);
  SetLayers(4);
  TForm3& form = MakeForm();
  InitAgainstService();
  AwaitGreeting();
  AwaitState(kFormState);
  form.ShowMainForm();
  ASSERT_TRUE(form.fixHTTPSButton->isVisible());
  // Neither bar nor label before the click: progress belongs to a change under way, not to the
  // setting.
  EXPECT_FALSE(form.httpsProgressBar->isVisible());
  EXPECT_FALSE(form.httpsProgressLabel->isVisible());
  form.fixHTTPSButton->OnClick();
  ASSERT_TRUE(AwaitCount("SetSetting", 1));

  const std::string database = "/home/alice/.mozilla/firefox/x1.default-esr/cert9.db";
  // Each step is one message and what the window shows after it. The value of busy changes from
  // step to step, and the wait in the loop needs that: with two equal values in a row it would
  // pass before the second message had arrived.
  const struct {
    const char* name;
    std::string progress;
    bool busy;
    std::vector<std::string> said;  // in the label; empty: no label
  } steps[] = {
      {"working",
       R"({"enabled":true,"working":true,"failed":[]})",
       true,
       {"Adding the root certificates"}},
      {"a store failed",
       R"({"enabled":true,"working":false,"failed":[")" + database + R"(","the system store"]})",
       false,
       {database, "the system store", "did not go into"}},
      {"again, every store took them",
       R"({"enabled":true,"working":true,"failed":[]})",
       true,
       {"Adding"}},
      {"done", R"({"enabled":true,"working":false,"failed":[]})", false, {}},
      {"off, working",
       R"({"enabled":false,"working":true,"failed":[]})",
       true,
       {"Removing the root certificates"}},
      {"off, a place keeps a root",
       R"({"enabled":false,"working":false,"failed":["Tessaline 4 in the stores fed by )"
       R"(/etc/ca-certificates/update.d/jks-keystore, which failed"]})",
       false,
       {"may still be trusted", "jks-keystore"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // "enabled" picks the wording, adding or removing. "working" drives the bar. The names in
    // "failed" go into the label as they are.
    CoreSends("RootsProgress", step.progress);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.httpsProgressBar->isVisible() == step.busy; }, 30000));
    EXPECT_FALSE(form.fixHTTPSButton->isVisible()) << "the switch is not offered while on";
    // The label outlasts the bar when a store failed, and goes away only in the step that has
    // neither work nor failure.
    EXPECT_EQ(form.httpsProgressLabel->isVisible(), !step.said.empty());
    const std::string label = form.httpsProgressLabel->text().toStdString();
    for (const std::string& part : step.said) EXPECT_TRUE(Contains(label, part)) << label;
  }
}

TEST_F(MainFormStateTest, SwitchesSendOnceAndFollowTheServiceWithoutAClick) {
  SetLayers(4);
  TForm3& form = MakeForm();
  InitAgainstService();
  AwaitGreeting();
  int privacyClicks = 0;
  // The original handler is kept and called from the new one, so that clicks are counted without
  // changing what they do.
  const auto click = form.sliderPrivacy->OnClick;
  form.sliderPrivacy->OnClick = [&] {
    ++privacyClicks;
    click();
  };

  // Moves the slider without a mouse. The change reaches the settings and is sent to the service
  // exactly once.
  form.sliderAdBlocking->SetSliderOn(false);
  ASSERT_TRUE(AwaitCount("SetSetting", 1));
  // Compared as parsed JSON, so the order of the keys in the message does not matter.
  EXPECT_EQ(Received("SetSetting")[0],
            nlohmann::json::parse(
                R"({"category":"RealTime","name":"AdBlocking","type":2,"value":false})"));
  EXPECT_FALSE(module_->Settings.GetAdBlocking());

  CoreSends("SetSetting", R"({"category":"RealTime","name":"Trackers","type":2,"value":false})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.sliderPrivacy->SliderOn(); }, 30000));
  // A slider that follows the service must not act as if clicked: its handler would send the value
  // as a new command.
  EXPECT_EQ(privacyClicks, 0);
  // The new value goes back once, from the store's change, and nothing more.
  ASSERT_TRUE(AwaitCount("SetSetting", 2));
  // Commands arrive in the order sent, so once the marker is there, any extra "SetSetting" sent
  // before it would have been counted. The 2 are the slider's own and the one sent back.
  module_->IPCClient.SendCommand("Marker");
  ASSERT_TRUE(AwaitCount("Marker", 1));
  EXPECT_EQ(Count("SetSetting"), 2u);
}

TEST_F(MainFormStateTest, CountersShowTotalsSizesAndSavedTime) {
  TForm3& form = MakeForm();
  InitAgainstService();
  AwaitGreeting();
  CoreSends("AllBlocked",
            R"({"payloadSize":1500000,"elemCount":1000,"trackersCount":150,"threatsCount":50})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.labelAdsBlocked->text() == "1000"; }, 30000));
  // The figures fit 0.05 seconds for each blocked item: 1000 + 150 + 50 = 1200 items give 60
  // seconds.
  EXPECT_EQ(form.labelSavedTime->text(), "60 seconds");
  EXPECT_EQ(form.labelBlockedContent->text(), "1 MB");
  // The label shows whole megabytes, the tooltip two decimals: 1500000 / 1048576 is about 1.43.
  EXPECT_TRUE(form.labelBlockedContent->parentWidget()->toolTip().endsWith("\r\n1.43 MB"));
  EXPECT_EQ(form.labelTrackersBlocked->text(), "150");

  CoreSends("AllBlocked",
            R"({"payloadSize":1,"elemCount":2000,"trackersCount":300,"threatsCount":100})");
  // 2000 + 300 + 100 = 2400 items give 120 seconds, which is now shown in minutes. The new message
  // replaces the totals and is not added to them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.labelSavedTime->text() == "2 minutes"; }, 30000));
}

TEST_F(MainFormStateTest, BadInputShowsZerosAndLoading) {
  // Stored before the window exists, as the total that the session counts from. 5000 items at 0.05
  // seconds are 250 seconds, shown as "4 minutes" without the rest.
  module_->Settings.SetRequestsBlocked(5000);
  TForm3& form = MakeForm();
  form.WMInitMainWindow();
  EXPECT_EQ(form.labelSavedTime->text(), "4 minutes");
  // Below the values at start: a negative session, and no crash.
  module_->IPCClientCommand("AllBlocked", R"({"elemCount":10})");
  // The session is the new total minus the one at start: 10 - 5000 = -4990. The saved time goes by
  // the total, and half a second for 10 items is shown as 0 seconds.
  EXPECT_EQ(module_->Counters().sessionBlocked, -4990);
  EXPECT_EQ(form.labelSavedTime->text(), "0 seconds");
  // Text that cannot be parsed counts as a message without fields: the totals fall to zero instead
  // of keeping the last good values.
  module_->IPCClientCommand("AllBlocked", "not JSON");
  EXPECT_EQ(form.labelAdsBlocked->text(), "0");
  EXPECT_EQ(form.labelBlockedContent->text(), "0 Bytes");
  module_->IPCClientCommand("InitAcc", "");
  // An empty object is a valid state in which each field takes its default. LoadedText below then
  // gives 0 rules, 0 filters and "never".
  module_->IPCClientCommand("StateSetTo", "{}");
  EXPECT_EQ(Title(), "Not Protected") << "never connected";
  const std::string loaded = LoadedText(module_->ServiceInfo(), false);
  EXPECT_TRUE(Contains(loaded, "0 rules")) << loaded;
  EXPECT_TRUE(Contains(loaded, "0 filters")) << loaded;
  EXPECT_TRUE(Contains(loaded, "never</font>)")) << loaded;
}

// The theme is switched through the setting alone, with no call on the window, and has to reach
// labels, sliders and HTML texts.
TEST_F(MainFormStateTest, ThemeRecoloursLabelsAndHtmlOfEveryWindow) {
  module_->Settings.SetDarkTheme(false);
  SetLayers(0);
  TForm3& form = MakeForm();
  form.WMInitMainWindow();
  // Not a child of the form, so it is recoloured only if the change goes to every window of the
  // program.
  TVeqHtmlLabel other;
  other.SetCaption(R"(<font color="black">dark?</font>)");
  other.show();
  QLabel* caption = form.findChild<QLabel*>("captionAdsBlocked");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(form.statusTitle->palette().color(QPalette::WindowText),
            GetThemePalette(false).DangerColor);

  module_->Settings.SetDarkTheme(true);
  const TThemePalette dark = GetThemePalette(true);
  EXPECT_EQ(caption->palette().color(QPalette::WindowText), dark.TextColor);
  // Never connected: the counters are not live.
  EXPECT_EQ(form.labelAdsBlocked->palette().color(QPalette::WindowText), dark.SecondaryTextColor);
  EXPECT_EQ(form.statusTitle->palette().color(QPalette::WindowText), dark.DangerColor);
  // The colour name inside the HTML is replaced, while the word "dark?" around it is left as it
  // was.
  EXPECT_EQ(other.Caption(), R"(<font color="#E6EEFF">dark?</font>)");
  EXPECT_EQ(form.sliderAdBlocking->OnColor(), dark.ToggleOnColor);

  module_->Settings.SetDarkTheme(false);
  EXPECT_EQ(caption->palette().color(QPalette::WindowText), GetThemePalette(false).TextColor);
  // Back in the light theme the caption equals the one that was set, so switching to and fro loses
  // nothing.
  EXPECT_EQ(other.Caption(), R"(<font color="black">dark?</font>)");
}

TEST_F(MainFormStateTest, HintsShowOnlyWhileSwitchedOn) {
  TForm3& form = MakeForm();
  form.WMInitMainWindow();
  form.ShowMainForm();
  QWidget* panel = form.labelAdsBlocked->parentWidget();
  // Qt shows no tooltip for an empty text, so without this check a missing hint would look like a
  // fault of the switch.
  ASSERT_FALSE(panel->toolTip().isEmpty());
  // Off comes first: a tooltip shown in the pass with hints on could still be visible in a pass
  // after it.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    module_->Settings.SetShowHints(on);
    // The event that Qt sends when the mouse rests on a widget, with the local and the global
    // position. sendEvent delivers it before returning, so the result can be read at once.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), panel->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(panel, &help);
    EXPECT_EQ(QToolTip::isVisible(), on);
  }
  // The tooltip belongs to the whole program and would otherwise stay up for the next test.
  QToolTip::hideText();
}

}  // namespace
}  // namespace veq
