// The settings window: navigation, every page's rows, the switch rows' writes, the HTTPS and
// anti-circumvention switches, "Reinstall Certificate", the language change and the theme.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>

#include "gui/controls/scroll_box.h"
#include "gui/controls/toggle.h"
#include "gui/glyphs/glyph_image_list.h"
#include "gui/https/https_agree_form.h"
#include "gui/localization/localization.h"
#include "gui/main_window/main_form.h"
#include "gui/main_window/main_hooks.h"
#include "gui/settings/option_frames.h"
#include "gui/theme/theme.h"
#include "tests/gui/settings/settings_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using Rows = std::vector<std::string>;

// Drives the settings window through its navigation buttons, sub-menu entries and row controls,
// and compares the page shown with the lists of row descriptions below. A test opens a group with
// ShowPanel(), clicks a sub-menu entry when it needs another page of that group, and then checks
// rows, stored settings and the commands the core received. Commands take time to reach the core,
// so Flush() or AwaitCount() goes before the checks on them. Two tests also make a main window on
// the same module, and it must let go of the module's view before it is destroyed.
const Rows kGeneral = {"title:Program Settings",
                       "switch:Launch at sign-in",
                       "switch:Show Notifications",
                       "switch:Show Hints",
                       "language",
                       "link:Export debug logs..."};
const Rows kOrvane = {"title:Orvane Manager", "switch:Enable Orvane Manager",
                      "switch:Auto-Hide Orvane Manager"};
const Rows kUpdates = {"title:Update Settings", "switch:Automatic Updates", "updates"};
const Rows kNetwork = {"title:Network Settings", "proxy address", "proxy"};
// The "roots" row is listed even while it has nothing to show, because its height is then 0 but
// the row is still there. The certificate link has to stay last: its tests find it with
// Rows().back().
const Rows kFiltering = {"title:Filtering",
                         "switch:Filter HTTPS protocol",
                         "roots",
                         "switch:Allow important websites",
                         "link:Manage domain exclusions...",
                         "link:Reinstall Certificate"};
const Rows kOthers = {"title:Miscellaneous Settings", "switch:Send Anonymous Usage Data",
                      "switch:Enable Dark Theme"};
// The space at the end of the last caption belongs to it. Switch() compares whole titles, so a
// lookup without the space finds nothing.
const Rows kFilterSettings = {"title:Filter Settings",
                              "switch:Automatically activate language-specific filters",
                              "switch:Enable Anti-Circumvention "};
// The four filter pages all describe their frame as "filters", so the title row alone tells them
// apart.
const Rows kAdBlock = {"title:Ad Blocking", "filters"};
const Rows kPrivacy = {"title:Privacy Filters", "filters"};
const Rows kSecurity = {"title:Security Filters", "filters"};
const Rows kAnnoyances = {"title:Annoyances", "filters"};
const Rows kApplications = {"title:Filter Application"};  // no applications manager here
const Rows kGhost = {"title:Ghost Mode", "ghost"};
const Rows kDomains = {"title:Whitelisted Domains", "exceptions"};
const Rows kRules = {"title:Custom Filter Rules", "exceptions"};
const Rows kAbout = {"about"};

class SettingsFormTest : public test::SettingsTest {};

TEST_F(SettingsFormTest, EveryPageOpenedByItsMessageShowsItsRowsOnce) {
  struct Case {
    int message;
    // Index of the navigation button, counted from 0 at the top; it is also what ActiveNav()
    // returns.
    int entry;
    // Whether the group has sub-menu entries to show below its button.
    bool subMenu;
    Rows rows;
  };
  const Case cases[] = {{kPageGeneral, 0, true, kGeneral},
                        {kPageFilters, 1, true, kFilterSettings},
                        {kPageApplications, 2, false, kApplications},
                        {kPageExceptions, 4, true, kDomains},
                        {kPageAbout, 5, false, kAbout},
                        {kPageGhostMode, 3, false, kGhost}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    window_->ShowPanel(c.message, false, false);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(RowDescriptions(), c.rows);
    EXPECT_EQ(window_->ActiveNav(), c.entry);
    // Exactly one of the six buttons may be checked, so the other five are looked at as well.
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(window_->NavButton(i)->isChecked(), i == c.entry);
      // The selected entry shows the white copy of its glyph.
      EXPECT_EQ(window_->NavImageIndex(i), i == c.entry ? i + 6 : i);
    }
    EXPECT_EQ(window_->navSubHost()->isVisible(), c.subMenu);
    // Opening it again leaves none of the old rows on the page.
    const std::vector<QWidget*> before = window_->Rows();
    window_->ShowPanel(c.message, false, true);
    EXPECT_EQ(RowDescriptions(), c.rows);
    for (QWidget* row : window_->Rows()) {
      // The old pointers are only compared, never followed, since their rows may already be
      // deleted.
      EXPECT_EQ(std::find(before.begin(), before.end(), row), before.end());
    }
  }
}

TEST_F(SettingsFormTest, EverySubMenuEntryBuildsItsPage) {
  struct Case {
    int message;
    int nav;
    const char* entry;
    Rows rows;
  };
  // The first entry of each group is in the list too: clicking the entry whose page is already
  // open must give the same rows again.
  const Case cases[] = {{kPageGeneral, 0, "Program", kGeneral},
                        {kPageGeneral, 0, "Orvane Manager", kOrvane},
                        {kPageGeneral, 0, "Updates", kUpdates},
                        {kPageGeneral, 0, "Filtering", kFiltering},
                        {kPageGeneral, 0, "Network", kNetwork},
                        {kPageGeneral, 0, "Others", kOthers},
                        {kPageFilters, 1, "Settings", kFilterSettings},
                        {kPageFilters, 1, "Ad Blocking", kAdBlock},
                        {kPageFilters, 1, "Privacy", kPrivacy},
                        {kPageFilters, 1, "Security", kSecurity},
                        {kPageFilters, 1, "Annoyances", kAnnoyances},
                        {kPageExceptions, 4, "Whitelisted Domains", kDomains},
                        {kPageExceptions, 4, "Custom Rules", kRules}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // Starts each case from the group's first page, so the result does not depend on the entry
    // clicked in the case before.
    window_->ShowPanel(c.message, false, false);
    TVeqWebLabel* entry = Entry(c.nav, c.entry);
    ASSERT_NE(entry, nullptr);
    Click(entry);
    EXPECT_EQ(RowDescriptions(), c.rows);
    EXPECT_TRUE(entry->font().underline());
    // The underline marks the current entry, so it must have left every other entry of this menu.
    for (TVeqWebLabel* other : window_->NavSubFrame(c.nav)->Entries()) {
      if (other != entry) {
        EXPECT_FALSE(other->font().underline());
      }
    }
  }
}

TEST_F(SettingsFormTest, FiltersShowsItsMenuUnderItsButtonAndApplicationsHidesIt) {
  window_->ShowPanel(kPageFilters, false, false);
  QWidget* host = window_->navSubHost();
  ASSERT_TRUE(host->isVisible());
  // Directly below the Filters button once the column is laid out.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return host->y() == window_->NavButton(1)->geometry().bottom() + 1; }, 5000));
  // Together with the check above, this places the menu between the Filters and Applications
  // buttons.
  EXPECT_LT(host->y(), window_->NavButton(2)->y());
  EXPECT_TRUE(Entry(1, "Settings")->font().underline());
  // Another entry, then the Filters button again: "Settings" is underlined once more.
  Click(Entry(1, "Security"));
  // The button acts like opening the group anew: it goes back to the group's first page and does
  // not keep the entry chosen last.
  Click(window_->NavButton(1));
  EXPECT_TRUE(Entry(1, "Settings")->font().underline());
  EXPECT_FALSE(Entry(1, "Security")->font().underline());
  EXPECT_EQ(RowDescriptions(), kFilterSettings);

  Click(window_->NavButton(2));
  // The Applications group has no sub-menu, so the host left over from Filters has to go.
  EXPECT_FALSE(host->isVisible());
  EXPECT_EQ(RowDescriptions(), kApplications);
}

TEST_F(SettingsFormTest, TheMainWindowOpensPagesThroughItsHook) {
  // This test makes no main window, and the hook is already set with the settings window alone. It
  // is asserted first because calling an empty std::function throws.
  ASSERT_TRUE(MainWindowHooks().ShowSettingsPage);
  MainWindowHooks().ShowSettingsPage(kPageGhostMode);
  EXPECT_EQ(RowDescriptions(), kGhost);
  EXPECT_EQ(window_->ActiveNav(), 3);
}

TEST_F(SettingsFormTest, EachSwitchRowWritesItsSetting) {
  struct Case {
    int message;
    // An empty entry means that the row is on the group's first page, so no sub-menu click is
    // needed.
    const char* entry;  // of the sub-menu, or empty
    const char* title;
    const char* written;  // after switching it from its default
  };
  // The expected value shows the default by its opposite: usage data and the dark theme start off,
  // the others on.
  const Case cases[] = {
      {kPageGeneral, "", "Launch at sign-in", "App/LaunchAtStartup=false"},
      {kPageGeneral, "", "Show Notifications", "UI/ShowNotifications=false"},
      {kPageGeneral, "", "Show Hints", "UI/ShowHints=false"},
      {kPageGeneral, "Orvane Manager", "Enable Orvane Manager", "App/OrvaneManager=false"},
      {kPageGeneral, "Orvane Manager", "Auto-Hide Orvane Manager",
       "App/OrvaneManagerAutoHide=false"},
      {kPageGeneral, "Updates", "Automatic Updates", "App/AutoUpdate=false"},
      {kPageGeneral, "Filtering", "Allow important websites", "App/BankingExcluded=false"},
      {kPageGeneral, "Others", "Send Anonymous Usage Data", "App/AnonymousData=true"},
      {kPageGeneral, "Others", "Enable Dark Theme", "App/DarkTheme=true"},
      {kPageFilters, "", "Automatically activate language-specific filters",
       "App/AutoLanguage=false"},
  };
  // One connection serves all cases, so the received records pile up from case to case.
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    window_->ShowPanel(c.message, false, false);
    // The cases use only two groups, General at button 0 and Filters at button 1. A case from
    // another group would need its own index here.
    if (*c.entry != '\0') Click(Entry(c.message == kPageGeneral ? 0 : 1, c.entry));
    TVeqToggle* toggle = Switch(c.title);
    ASSERT_NE(toggle, nullptr);
    // Taken before the click, so that the case can demand exactly one more write. The fifth case,
    // for example, starts at 4 and must end at 5.
    const std::size_t before = Received("SetSetting").size();
    Click(toggle);
    ASSERT_TRUE(Flush());
    const std::vector<std::string> written = Written();
    // An assert, because back() below needs a list that is not empty. It also catches a switch
    // that writes twice.
    ASSERT_EQ(written.size(), before + 1);
    EXPECT_EQ(written.back(), c.written);
  }
}

TEST_F(SettingsFormTest, DarkThemeRethemesEveryWindowAtOnce) {
  // Set before the main window is made, so that whatever it looks up through HOME is found in the
  // test's own folder.
  const test::ScopedEnv home("HOME", dir_.Path().c_str());
  // The main window installs a program-wide localization; it goes with the test.
  const test::ScopedSeam<std::unique_ptr<TVEQLocalization>> localization{&SetLocalization, nullptr};
  TMainWindowOptions options;
  options.EcoMode = false;
  // A callback that does nothing, so the main window has something to call and nothing is
  // recorded.
  options.Track = [](const std::string&, const std::string&) {};
  // Declared after the environment and localization guards, so it is destroyed before they put the
  // old values back.
  TForm3 form(*module_, options);
  window_->ShowPanel(kPageGeneral, false, false);
  Click(Entry(0, "Others"));
  const TThemePalette dark = GetThemePalette(true);
  // The colour must differ beforehand, or the comparison after the click would prove nothing.
  ASSERT_NE(window_->navImages()->GlyphColor(), dark.IconColor);

  Click(Switch("Enable Dark Theme"));
  EXPECT_TRUE(module_->Settings.GetDarkTheme());
  // The main window's theme, and through its hook the settings window's.
  EXPECT_EQ(form.palette().color(QPalette::Window), dark.BackgroundColor);
  EXPECT_EQ(window_->navImages()->GlyphColor(), dark.IconColor);
  // The switch is looked up again here, so the check holds for the row that is on the page after
  // the change.
  EXPECT_EQ(Switch("Enable Dark Theme")->OnColor(), dark.ToggleOnColor);
  EXPECT_TRUE(window_->NavButton(1)->styleSheet().contains(dark.TextColor.name()));
  // The form ends with this scope while the module lives on in the fixture, so the module gets the
  // fixture's view back first.
  module_->SetMainView(&refreshingView_);
}

TEST_F(SettingsFormTest, ShowHintsOffStopsHintsProgramWideAtOnce) {
  const test::ScopedEnv home("HOME", dir_.Path().c_str());
  // The main window installs a program-wide localization; it goes with the test.
  const test::ScopedSeam<std::unique_ptr<TVEQLocalization>> localization{&SetLocalization, nullptr};
  TMainWindowOptions options;
  options.EcoMode = false;
  options.Track = [](const std::string&, const std::string&) {};
  TForm3 form(*module_, options);
  // A widget of its own, child of neither window, so a change in its hints shows that the setting
  // works for the whole program.
  QWidget hinted;
  hinted.setToolTip("a hint");
  hinted.resize(100, 40);
  hinted.show();
  // Sends the tooltip event directly, so no pointer has to rest on the widget. sendEvent() returns
  // after the event is handled, so the answer can be read at once.
  const auto hintShows = [&] {
    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), hinted.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&hinted, &event);
    return QToolTip::isVisible();
  };
  // Hints must work to begin with, or their absence after the click would mean nothing.
  ASSERT_TRUE(hintShows());
  window_->ShowPanel(kPageGeneral, false, false);
  Click(Switch("Show Hints"));
  EXPECT_FALSE(module_->Settings.GetShowHints());
  EXPECT_FALSE(hintShows());
  // The second click shows that hints come back in the same run, with no window made anew.
  Click(Switch("Show Hints"));
  EXPECT_TRUE(hintShows());
  // Leaves no tip on screen for the tests that follow.
  QToolTip::hideText();
  module_->SetMainView(&refreshingView_);
}

TEST_F(SettingsFormTest, HttpsSwitchAsksFirstAndSendsOnlyWhatTheUserAgreedTo) {
  // The switch asks for consent through this dialog, so it is made before the first click. The
  // prompter answers for the user and records the dialog's address.
  TfHttpsAgree consent(*module_);
  Connect();
  window_->ShowPanel(kPageGeneral, false, false);
  Click(Entry(0, "Filtering"));
  TVeqToggle* https = Switch("Filter HTTPS protocol");
  ASSERT_FALSE(https->SliderOn());

  // Consent cancelled: off, nothing sent.
  prompter_->accept = false;
  Click(https);
  // Switching on goes through the consent dialog and not through a yes/no question. The steps
  // below build on one another, each starting from the state the last one left.
  EXPECT_EQ(prompter_->dialogs, std::vector<QDialog*>{&consent});
  EXPECT_FALSE(https->SliderOn());
  EXPECT_FALSE(module_->Settings.GetHTTPSFiltering());
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Count("SetSetting"), 0u);

  // Consent given: on and written.
  prompter_->accept = true;
  // The refusal above is not remembered: a new click asks again and can be agreed to.
  Click(https);
  EXPECT_TRUE(https->SliderOn());
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Written(), std::vector<std::string>{"App/HTTPSFiltering=true"});

  // The warning answered Cancel: still on, nothing more sent.
  prompter_->yes = false;
  Click(https);
  // One question in all, so neither of the two attempts to switch on asked one.
  ASSERT_EQ(prompter_->questions.size(), 1u);
  EXPECT_EQ(prompter_->questions.back(),
            "Disabling HTTPS protocol will prevent Tessaline from working on sites like YouTube, "
            "Twitter and others. Are you sure?");
  EXPECT_TRUE(https->SliderOn());
  EXPECT_TRUE(module_->Settings.GetHTTPSFiltering());
  ASSERT_TRUE(Flush());
  // The one record is the write from the consent step; a cancelled warning adds nothing.
  EXPECT_EQ(Count("SetSetting"), 1u);

  // Yes: off and written.
  prompter_->yes = true;
  Click(https);
  EXPECT_FALSE(https->SliderOn());
  ASSERT_TRUE(Flush());
  // Only the last record counts here, since the list still begins with the earlier "true".
  EXPECT_EQ(Written().back(), "App/HTTPSFiltering=false");
}

// Under the switch, the root certificates' progress follows the service as the main window's
// does: a busy bar and its line while the stores change, the store that failed, then nothing.
TEST_F(SettingsFormTest, TheHttpsSwitchShowsTheRootsProgress) {
  Connect();
  window_->ShowPanel(kPageGeneral, false, false);
  Click(Entry(0, "Filtering"));
  auto* roots = PageFrame<TframeRootsProgress>();
  ASSERT_NE(roots, nullptr);
  EXPECT_EQ(roots->height(), 0) << "nothing to say yet";
  const struct {
    const char* name;
    const char* progress;
    bool busy;
    const char* said;  // in the line; empty: no line
  } steps[] = {
      {"working", R"({"enabled":true,"working":true,"failed":[]})", true, "Adding the root"},
      {"a store failed", R"({"enabled":true,"working":false,"failed":["the system store"]})", false,
       "did not go into: the system store"},
      {"done", R"({"enabled":true,"working":false,"failed":[]})", false, ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // The message arrives over the connection some time later, so the frame is polled below and
    // not checked straight away.
    CoreSends("RootsProgress", step.progress);
    const bool said = *step.said != '\0';
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // isVisibleTo() asks whether the widget would show within its frame, whatever the state
          // of the windows around it.
          return roots->progressBar->isVisibleTo(roots) == step.busy &&
                 roots->progressLabel->isVisibleTo(roots) == said;
        },
        30000));
    const std::string line = roots->progressLabel->text().toStdString();
    // For the last step the expected text is empty, and find() of an empty text gives 0, so this
    // check passes whatever the label still holds. The hidden label is what counts there.
    EXPECT_NE(line.find(step.said), std::string::npos) << line;
    // The frame takes up room only while it has a bar or a line to show. A failed store alone
    // keeps it open; the last step brings it back to 0.
    EXPECT_EQ(roots->height() > 0, step.busy || said);
  }
}

TEST_F(SettingsFormTest, AntiCircumventionShowsAnAbsentListOffAndSendsItsState) {
  Connect();
  // The case depends on the list being unknown to the filter manager, so that is made sure of
  // first.
  ASSERT_EQ(module_->FilterManager.GetFilter(21), nullptr);
  window_->ShowPanel(kPageFilters, false, false);
  TVeqToggle* toggle = Switch("Enable Anti-Circumvention ");
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->SliderOn());
  Click(toggle);
  ASSERT_TRUE(AwaitCount("SetFilterState", 1));
  // The switch sends the list's state, with the list made visible as well, by its own command.
  // That is why no "SetSetting" record may appear below.
  EXPECT_EQ(Received("SetFilterState").front(),
            nlohmann::json::parse(R"({"states":[{"category":21,"enabled":true,"visible":true}]})"));
  EXPECT_EQ(Count("SetSetting"), 0u);
}

TEST_F(SettingsFormTest, ReinstallCertificateWhenConnected) {
  Connect();
  window_->ShowPanel(kPageGeneral, false, false);
  Click(Entry(0, "Filtering"));
  auto* link = dynamic_cast<TframeLink*>(window_->Rows().back());
  ASSERT_NE(link, nullptr);

  // The answer is for the question about restarting browsers. The reinstall itself is not up for
  // choice, so its command goes out even with No.
  prompter_->yes = false;
  Click(link->link);
  ASSERT_TRUE(AwaitCount("ReinstallCertificate", 1));
  ASSERT_EQ(prompter_->questions.size(), 1u);
  EXPECT_EQ(prompter_->questions.front(),
            "Certificate reinstalled successfully. Would you like to restart all opened "
            "browsers?");
  EXPECT_EQ(restarts_, 0);

  prompter_->yes = true;
  Click(link->link);
  ASSERT_TRUE(AwaitCount("ReinstallCertificate", 2));
  // One restart after two clicks: only the second was answered Yes. RestartBrowsers is replaced by
  // a counter in the fixture, so no browser is touched.
  EXPECT_EQ(restarts_, 1);
  // Success is told within the question, without a separate message.
  EXPECT_TRUE(prompter_->messages.empty());
}

TEST_F(SettingsFormTest, ReinstallCertificateWhileNotConnectedSaysSoAndSendsNothing) {
  window_->ShowPanel(kPageGeneral, false, false);
  Click(Entry(0, "Filtering"));
  auto* link = dynamic_cast<TframeLink*>(window_->Rows().back());
  ASSERT_NE(link, nullptr);
  // Had a question been asked, Yes would have led to a restart, so the count of 0 below covers
  // that path too.
  prompter_->yes = true;
  Click(link->link);
  ASSERT_EQ(prompter_->messages.size(), 1u);
  EXPECT_EQ(prompter_->messages.front().text,
            "The filtering service is unavailable. Please try again when it is connected.");
  EXPECT_TRUE(prompter_->questions.empty());
  EXPECT_EQ(restarts_, 0);

  // Connecting afterwards shows that the click was dropped: no reinstall was kept back to go out
  // once the service answers.
  Connect();
  ASSERT_TRUE(Flush());
  EXPECT_EQ(Count("ReinstallCertificate", true), 0u);
  EXPECT_EQ(Count("ReinstallCertificate"), 0u);
}

TEST_F(SettingsFormTest, ChoosingALanguageRebuildsTheGeneralPageInIt) {
  test::TempDir locale;
  test::WriteFile(locale.Path() + "en.json", "{}");
  // Only two texts are translated; the captions without an entry stay in English.
  test::WriteFile(locale.Path() + "de.json",
                  R"({"TfrmSettings.IDS_19": "Programmeinstellungen",
                      "TfrmSettings.IDS_45": "Allgemein"})");
  // SetLocalization() hands back the one it replaces, which is kept and restored at the end,
  // before the folder with these files is removed.
  auto previous = SetLocalization(std::make_unique<TVEQLocalization>(locale.Path()));
  window_->ShowPanel(kPageGeneral, false, false);
  Click(Entry(0, "Updates"));
  // Back to the group's first page, which holds the language row.
  window_->ShowPanel(kPageGeneral, false, false);
  auto* language = PageFrame<TframeLanguage>();
  ASSERT_NE(language, nullptr);
  language->languageCombo->setCurrentText("German");
  // The choice is stored right away, while the page follows later.
  EXPECT_EQ(module_->Settings.GetLanguage(), "German");
  // The page is rebuilt once the choice's event has returned.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return window_->Rows().size() == kGeneral.size() &&
           test::DescribeRow(window_->Rows().front()) == "title:Programmeinstellungen";
  }));
  EXPECT_EQ(window_->ActiveNav(), 0);
  // The navigation is translated along with the page, not just the rows.
  EXPECT_EQ(window_->NavButton(0)->text(), "Allgemein");
  // The file has no text for this entry, so it is still found by its English caption.
  EXPECT_TRUE(Entry(0, "Program")->font().underline());
  // The frame is fetched again because the rebuild replaces the rows; the earlier pointer must not
  // be used from here on.
  EXPECT_EQ(PageFrame<TframeLanguage>()->languageCombo->currentText(), "German");
  SetLocalization(std::move(previous));
}

}  // namespace
}  // namespace veq
