// The settings pages' frames: proxy, update periods, language, the switch-with-text row and the
// Filters sub-menu's layer switches.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <filesystem>

#include "foundation/files/paths.h"
#include "foundation/records/published_addresses.h"
#include "gui/controls/toggle.h"
#include "gui/filters/filter_row.h"
#include "tests/gui/settings/settings_fixture.h"

namespace veq {
namespace {

// Checks the proxy, update, language, switch-with-text and filter-layer controls of the settings
// window, mainly that showing a stored value writes nothing and that a user's change writes what
// it should. Stored values are set before the page opens, because the frames take them over when
// they are built. Tests that compare writes call Flush() first, so that the core has received
// everything sent up to then. One test replaces the module, and has to drop the window before it
// and make a new one after it.
class SettingsFramesTest : public test::SettingsTest {
 protected:
  TframeProxySettings* OpenNetwork() {
    window_->ShowPanel(kPageGeneral, false, false);
    Click(Entry(0, "Network"));
    return PageFrame<TframeProxySettings>();
  }
};

TEST_F(SettingsFramesTest, StoredCustomProxyIsShownWithoutWritingAnything) {
  TSettingsComponent& settings = module_->Settings;
  // Type 2 is the custom proxy, the value that choosing radioProxy writes in a later test.
  settings.SetProxyType(2);
  settings.SetProxyHost("10.0.0.8");
  settings.SetProxyPort("3128");
  settings.SetProxyUser("ann");
  settings.SetProxyPass("secret");
  Connect();
  TframeProxySettings* proxy = OpenNetwork();
  ASSERT_NE(proxy, nullptr);
  EXPECT_TRUE(proxy->radioProxy->isChecked());
  EXPECT_EQ(proxy->editIP->text(), "10.0.0.8");
  EXPECT_EQ(proxy->editPort->text(), "3128");
  EXPECT_EQ(proxy->editUser->text(), "ann");
  EXPECT_EQ(proxy->editPass->text(), "secret");
  // Nothing above stores the tick itself; the box comes up ticked with the credentials stored.
  EXPECT_TRUE(proxy->sCheckBox1->isChecked());
  EXPECT_TRUE(proxy->editUser->isEnabled());
  EXPECT_TRUE(proxy->sButton1->isEnabled());
  ASSERT_TRUE(Flush());
  // Filling the edits from the settings must not pass for typing, or opening the page would write
  // the values back.
  EXPECT_EQ(Count("SetSetting"), 0u);

  // Unticking the box writes empty credentials at once.
  proxy->sCheckBox1->click();
  EXPECT_FALSE(proxy->editUser->isEnabled());
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Written(), (std::vector<std::string>{"Proxy/User=\"\"", "Proxy/Pass=\"\""}));
  // Unticking clears the credentials alone; the host stays, and no press of the Apply button was
  // needed.
  EXPECT_EQ(settings.GetProxyHost(), "10.0.0.8");
}

TEST_F(SettingsFramesTest, TheNetworkPageSaysWhereProgramsReachTheProxy) {
  Connect();
  // Opens the page anew on each call, so the label is built from the addresses known at that
  // moment.
  const auto shown = [this] {
    window_->ShowPanel(kPageGeneral, false, false);
    Click(Entry(0, "Network"));
    const auto* frame = PageFrame<TframeProxyAddress>();
    return frame != nullptr ? frame->addressLabel->text().toStdString() : std::string("none");
  };
  EXPECT_EQ(shown(),
            "Tessaline's proxy address shows here once the filtering service has started.");
  // What the service publishes for every user, as a user outside its group reads it.
  PublishProxyAddresses({"http://127.0.0.1:7870"});
  // rfind() with position 0 gives 0 only if the label begins with this text, so whatever follows
  // the addresses is left open.
  EXPECT_EQ(shown().rfind("Tessaline's proxy, for your browsers and other programs:\n"
                          "http://127.0.0.1:7870\n",
                          0),
            0u)
      << shown();
  // The core's own word comes first.
  CoreSends("StateSetTo", R"({"proxyAddresses":["http://127.0.0.1:7860","http://[::1]:7860"]})");
  // Until the core's state has arrived, the page could still show the published address.
  ASSERT_TRUE(QTest::qWaitFor([&] { return module_->ServiceInfo().StateReceived; }, 30000));
  // The published address is still there, yet only the core's two are shown, joined by a comma.
  EXPECT_EQ(shown().rfind("Tessaline's proxy, for your browsers and other programs:\n"
                          "http://127.0.0.1:7860, http://[::1]:7860\n",
                          0),
            0u)
      << shown();
}

// The proxy choice is how the service goes online: a user whom the pipe refuses gets the
// addresses the service publishes, and no choice that would never reach it.
TEST_F(SettingsFramesTest, OutsideTheGroupTheNetworkPageOffersNoProxyChoice) {
  const struct {
    const char* name;
    std::vector<gid_t> groups;
    // Whether the group lists the user, as opposed to the groups the user's session holds. The
    // second case has the listing but not group 990, and still gets no choice.
    bool listed;
    std::vector<std::string> rows;
  } cases[] = {
      {"outside the group", {1001}, false, {"title:Network Settings", "proxy address"}},
      {"added, not yet signed in again", {1001}, true, {"title:Network Settings", "proxy address"}},
      {"in the group, the service stopped",
       {1001, 990},
       true,
       {"title:Network Settings", "proxy address", "proxy"}},
  };
  // What the service publishes for every user in its run folder.
  std::filesystem::create_directories(Paths().RunDir);
  // The run folder is created first, because the published addresses go into it.
  PublishProxyAddresses({"http://127.0.0.1:7870"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The window works on a reference to the module, so it goes before the module is replaced.
    window_.reset();
    RemakeModuleFor(c.groups, c.listed);
    module_->Start();
    window_ = std::make_unique<TfrmSettings>(*module_);
    // OpenNetwork() returns null where the page has no proxy frame, which are the cases with two
    // rows.
    EXPECT_EQ(OpenNetwork() != nullptr, c.rows.size() == 3);
    EXPECT_EQ(RowDescriptions(), c.rows);
    const std::string shown = PageFrame<TframeProxyAddress>()->addressLabel->text().toStdString();
    EXPECT_NE(shown.find("http://127.0.0.1:7870"), std::string::npos);
    // The proxy choice is named only where it follows.
    EXPECT_EQ(shown.find("The settings below") != std::string::npos, c.rows.size() == 3) << shown;
  }
}

TEST_F(SettingsFramesTest, CustomProxyWithoutAnAddressWaitsForOneBeforeApply) {
  Connect();
  TframeProxySettings* proxy = OpenNetwork();
  ASSERT_NE(proxy, nullptr);
  EXPECT_TRUE(proxy->radioSystem->isChecked());
  EXPECT_FALSE(proxy->editIP->isEnabled());
  proxy->radioProxy->click();
  // Choosing the custom proxy opens the address, but the credentials wait for their own box and
  // the Apply button for an address.
  EXPECT_TRUE(proxy->editIP->isEnabled());
  EXPECT_FALSE(proxy->editUser->isEnabled());
  EXPECT_FALSE(proxy->sButton1->isEnabled());
  ASSERT_TRUE(Flush());
  ASSERT_FALSE(Written().empty());
  // The type is written by the click itself, ahead of Apply.
  EXPECT_EQ(Written().front(), "Proxy/Type=2");

  QTest::keyClicks(proxy->editIP, "1");
  // One character is enough: the edit is checked for being filled, not for holding a full address.
  EXPECT_TRUE(proxy->sButton1->isEnabled());
  QTest::keyClicks(proxy->editPort, "x");  // digits only
  // The letter is refused and the port shown by default stays.
  EXPECT_EQ(proxy->editPort->text(), "8080");
  Click(proxy->sButton1);
  EXPECT_FALSE(proxy->sButton1->isEnabled());
  ASSERT_TRUE(Flush());
  const std::vector<std::string> written = Written();
  // Searched for and not compared as a whole, since the list also holds the type written earlier.
  EXPECT_NE(std::find(written.begin(), written.end(), "Proxy/Host=\"1\""), written.end());
}

TEST_F(SettingsFramesTest, AnUnknownProxyTypeKeepsTheDesignedChoice) {
  // No radio button stands for 7, so the page falls back to the system choice while the stored 7
  // is left alone.
  module_->Settings.SetProxyType(7);
  TframeProxySettings* proxy = OpenNetwork();
  ASSERT_NE(proxy, nullptr);
  EXPECT_TRUE(proxy->radioSystem->isChecked());
  EXPECT_FALSE(proxy->sButton1->isEnabled());
  EXPECT_EQ(module_->Settings.GetProxyType(), 7);
}

TEST_F(SettingsFramesTest, UnknownLanguageSelectsTheFirstAndWritesNothing) {
  module_->Settings.SetLanguage("Klingon");
  Connect();
  window_->ShowPanel(kPageGeneral, false, false);
  auto* language = PageFrame<TframeLanguage>();
  ASSERT_NE(language, nullptr);
  // A name that is not in the list falls back to the first entry, but showing it is no choice by
  // the user, so the stored name stays.
  EXPECT_EQ(language->languageCombo->currentIndex(), 0);
  EXPECT_EQ(language->languageCombo->currentText(), "Albanian");
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Count("SetSetting"), 0u);
  EXPECT_EQ(module_->Settings.GetLanguage(), "Klingon");
}

TEST_F(SettingsFramesTest, UpdatePeriodsWriteOnlyTheUsersChoice) {
  module_->Settings.SetFilterUpdateInterval(2);
  Connect();
  window_->ShowPanel(kPageGeneral, false, false);
  Click(Entry(0, "Updates"));
  auto* updates = PageFrame<TframeUpdates>();
  ASSERT_NE(updates, nullptr);
  // The stored number is the position in the list: 0 is Daily, 1 is Weekly and 2 is Monthly.
  EXPECT_EQ(updates->filterUpdatePeriod->currentText(), "Monthly");
  EXPECT_EQ(updates->programUpdatePeriod->currentText(), "Daily");
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Count("SetSetting"), 0u);
  // Setting the text changes the selection as a user's choice would, so Weekly is written as 1.
  updates->programUpdatePeriod->setCurrentText("Weekly");
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Written(), std::vector<std::string>{"App/ProgramUpdateInterval=1"});
}

TEST_F(SettingsFramesTest, SliderExEditFollowsItsSwitchAndReportsOnlyLaterTyping) {
  struct Case {
    bool on;
    bool enabled;
    bool editEnabled;
  };
  // All four combinations of switch and row state; the edit is open only when both are true.
  for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false},
                       Case{false, false, false}}) {
    SCOPED_TRACE(std::to_string(c.on) + std::to_string(c.enabled));
    std::vector<std::string> texts;
    std::vector<bool> changes;
    TframeSliderEx row(
        nullptr, false, c.on, c.enabled, "Title", "Description", "initial", "hint",
        [&](bool value, TVeqToggle&) { changes.push_back(value); },
        [&](const std::string& text) { texts.push_back(text); });
    EXPECT_EQ(row.sEdit1->text(), "initial");
    EXPECT_EQ(row.sEdit1->placeholderText(), "hint");
    EXPECT_EQ(row.sEdit1->isEnabled(), c.editEnabled);
    // The initial text is put in without being reported, so building a row cannot write a setting.
    EXPECT_TRUE(texts.empty());
    if (!c.on && c.enabled) {
      // A change made in code is reported like a click, and opens the edit as well.
      row.sSlider1->SetSliderOn(true);
      EXPECT_EQ(changes, std::vector<bool>{true});
      EXPECT_TRUE(row.sEdit1->isEnabled());
    }
    row.sEdit1->setText("a");
    // Reports depend on the text alone: they come even while the edit is disabled, and for the
    // empty text too.
    row.sEdit1->setText("");
    EXPECT_EQ(texts, (std::vector<std::string>{"a", ""}));
  }
}

TEST_F(SettingsFramesTest, PrivacyLayerSwitchWritesAndOpensTheDimmedPrivacyPage) {
  Connect();
  window_->ShowPanel(kPageFilters, false, false);
  auto* menu = dynamic_cast<TframeMenuFilters*>(window_->NavSubFrame(1));
  ASSERT_NE(menu, nullptr);
  // The layer must be on first, so that the click below switches it off.
  ASSERT_TRUE(menu->FTogglePrivacy->SliderOn());
  Click(menu->FTogglePrivacy);
  EXPECT_FALSE(module_->Settings.GetTrackers());
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Written(), std::vector<std::string>{"RealTime/Trackers=false"});
  // The click on the switch also opens the layer's page, though the Settings page was showing.
  EXPECT_EQ(RowDescriptions(), (std::vector<std::string>{"title:Privacy Filters", "filters"}));
  EXPECT_TRUE(Entry(1, "Privacy")->font().underline());
  EXPECT_FALSE(Entry(1, "Settings")->font().underline());
  const std::vector<TfilterFrameRow*> rows = PageFrame<TframeFilters>()->Rows();
  ASSERT_FALSE(rows.empty());
  // The filters stay listed but cannot be switched while their layer is off.
  EXPECT_FALSE(rows.front()->findChild<TVeqToggle*>("filterEnableSlider")->isEnabled());
  // Opening the page must not turn the layer's switch back on.
  EXPECT_FALSE(menu->FTogglePrivacy->SliderOn());
}

}  // namespace
}  // namespace veq
