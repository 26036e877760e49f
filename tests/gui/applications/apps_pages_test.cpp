// The applications page, its rows, the picker and the main window's working rows.

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>

#include "gui/applications/app_info_frame.h"
#include "gui/applications/app_working_frame.h"
#include "gui/applications/apps_page.h"
#include "gui/applications/filtered_app_frame.h"
#include "gui/applications/pick_app.h"
#include "gui/controls/button.h"
#include "gui/controls/ellipsis_label.h"
#include "gui/controls/image.h"
#include "gui/controls/scroll_box.h"
#include "gui/controls/toggle.h"
#include "gui/theme/theme.h"
#include "tests/gui/applications/apps_fixture.h"
#include "tests/gui/fake_prompter.h"
#include "tests/support/scoped_seam.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

// Makes the picker and the page on first use, so a test can write its entries and add programs
// beforehand. The members are destroyed in reverse order, the page before the picker, and both
// before the manager in the base class, which they refer to.
class AppsPagesTest : public test::AppsTest {
 protected:
  // An ELF program with a desktop entry of that name.
  std::string NamedProgram(const std::string& name) {
    const std::string path = bin_ + name;
    fs::copy_file("/bin/true", path);
    test::WriteFile(userApps_ + name + ".desktop",
                    Entry(name + " title", path, "Utility;", name + " comment"));
    return path;
  }

  TPickApp& Picker() {
    if (!picker_) picker_ = std::make_unique<TPickApp>(Manager());
    return *picker_;
  }
  TframeApps& Page() {
    if (!page_) {
      page_ = std::make_unique<TframeApps>(nullptr, Manager(), Picker(), false);
      // Small and shown, so that a long list overflows and its scroll bar gets a real range.
      page_->resize(500, 300);
      page_->show();
      // Connects the two only once a test asks for the page. Until then the picker works without
      // one, which a test below relies on.
      Picker().GetAppsFrame = [this] { return page_.get(); };
    }
    return *page_;
  }

  std::unique_ptr<TPickApp> picker_;
  std::unique_ptr<TframeApps> page_;
};

TEST_F(AppsPagesTest, ThePickerOffersNamedProgramsOnceAndMarksListedOnes) {
  const std::string viewer = NamedProgram("viewer");
  const std::string editor = NamedProgram("editor");
  const std::string script = Program("script");
  test::WriteFile(userApps_ + "script.desktop", Entry("Script", script, "Utility;"));
  const std::string unnamed = bin_ + "unnamed";
  fs::copy_file("/bin/true", unnamed);
  Manager().Add(viewer);

  TPickApp& picker = Picker();
  // Of these seven processes two remain. The empty path, the second viewer window and the missing
  // file drop out; so do the script, although it has an entry, and `unnamed`, which is a program
  // without one.
  picker.VisibleProcesses = [&] {
    return std::vector<TProcessInfo>{
        {viewer, "", ""},  {"", "", ""},     {viewer, "", "second window"}, {script, "", ""},
        {unnamed, "", ""}, {editor, "", ""}, {bin_ + "gone", "", ""}};
  };
  picker.LoadApps();
  ASSERT_EQ(picker.Rows().size(), 2u);
  EXPECT_EQ(picker.PanelText(), "");
  // Added to the manager above, so the picker still shows it, but with its button disabled.
  const TAppInfo& listed = *picker.Rows()[0];
  EXPECT_EQ(listed.ExePath(), viewer);
  EXPECT_EQ(listed.sLabel1()->FullText(), "viewer title");
  EXPECT_EQ(listed.sLabel2()->FullText(), "viewer comment");
  EXPECT_EQ(listed.sLabel1()->toolTip().toStdString(), viewer);
  EXPECT_EQ(listed.sButton1()->Caption(), "Added");
  EXPECT_FALSE(listed.sButton1()->isEnabled());
  EXPECT_EQ(listed.objectName(), "infoapp0");
  const TAppInfo& offered = *picker.Rows()[1];
  EXPECT_EQ(offered.ExePath(), editor);
  EXPECT_EQ(offered.sButton1()->Caption(), "Add");
  EXPECT_TRUE(offered.sButton1()->isEnabled());

  picker.VisibleProcesses = [] { return std::vector<TProcessInfo>{}; };
  picker.LoadApps();
  EXPECT_TRUE(picker.Rows().empty());
  // The text appears only when no row is left; with two rows it was empty.
  EXPECT_EQ(picker.PanelText(), "No active programs found, try selecting a file path.");
}

TEST_F(AppsPagesTest, AddingAProgramTwiceLeavesOnePageRow) {
  const std::string editor = NamedProgram("editor");
  Connect();
  TPickApp& picker = Picker();
  picker.VisibleProcesses = [&] { return std::vector<TProcessInfo>{{editor, "", ""}}; };
  picker.LoadApps();
  ASSERT_EQ(picker.Rows().size(), 1u);
  TframeApps& page = Page();
  EXPECT_TRUE(page.Rows().empty());

  TVeqButton& add = *picker.Rows()[0]->sButton1();
  // Calls the handler directly. The button, the page and the manager must all have changed when it
  // returns, as nothing is awaited.
  add.OnClick();
  EXPECT_EQ(add.Caption(), "Added");
  EXPECT_FALSE(add.isEnabled());
  ASSERT_EQ(page.Rows().size(), 1u);
  EXPECT_EQ(page.Rows()[0]->fullPath(), editor);
  ASSERT_NE(Manager().Get(editor), nullptr);
  EXPECT_EQ(Manager().Get(editor)->Title, "editor title");
  EXPECT_TRUE(Manager().IsFiltered(editor));

  auto prompter = std::make_shared<test::FakePrompter>();
  test::ScopedSeam seam(SetPrompter, prompter);
  prompter->fileName = editor;
  // Picks the same program again, now as a file; neither the page nor the manager may gain a
  // second entry.
  picker.SelectFile();
  EXPECT_EQ(prompter->folders, std::vector<std::string>{"/usr/bin"});
  EXPECT_EQ(page.Rows().size(), 1u);
  EXPECT_EQ(Manager().AppsList().size(), 1u);

  ASSERT_TRUE(Flush());
  const auto lists = Sent("AddFilteredApps");
  // One list comes from the greeting and at least one more from the click; the last must hold the
  // program.
  ASSERT_GE(lists.size(), 2u);
  const nlohmann::json expected = {{"apps", {{{"fullPath", editor}, {"enabled", true}}}}};
  EXPECT_EQ(lists.back(), expected);
}

TEST_F(AppsPagesTest, AProgramChosenAsAFileIsAddedAlsoWithoutThePage) {
  const std::string tool = Program("tool");
  auto prompter = std::make_shared<test::FakePrompter>();
  test::ScopedSeam seam(SetPrompter, prompter);
  TPickApp& picker = Picker();
  // Three answers that add nothing: no choice at all, a path that does not exist, and a folder.
  for (const std::optional<std::string>& choice :
       {std::optional<std::string>(), std::optional<std::string>(bin_ + "missing"),
        std::optional<std::string>(bin_)}) {
    prompter->fileName = choice;
    picker.SelectFile();
  }
  EXPECT_TRUE(Manager().AppsList().empty());
  prompter->fileName = tool;
  picker.SelectFile();
  // The chosen file is a script. The list of running programs leaves scripts out, but a file
  // picked by hand is accepted.
  ASSERT_EQ(Manager().AppsList().size(), 1u);
  EXPECT_EQ(Manager().AppsList()[0].Title, "tool");
  EXPECT_EQ(Manager().AppsList()[0].Description, tool);
}

TEST_F(AppsPagesTest, DeletingARowRebuildsThePageAtTheSameScrollPosition) {
  for (int i = 0; i < 12; ++i) Manager().Add(Program("app" + std::to_string(i)));
  // The manager now holds 13 items, but the page shows 12 rows, because this one's file does not
  // exist.
  Manager().Add(Item(bin_ + "no-such-file", "Gone"));
  TframeApps& page = Page();
  ASSERT_EQ(page.Rows().size(), 12u);
  // Row names count from 1 here, so index 3 is number 4; the picker's rows count from 0.
  EXPECT_EQ(page.Rows()[3]->objectName(), "filteredAppsFrame4");
  QScrollBar& bar = *page.sScrollBox3()->verticalScrollBar();
  // The range is known only after the layout has run. Set too early, the value 300 would be cut
  // down to a smaller maximum.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar.maximum() > 300; }));
  bar.setValue(300);

  // Copied before the click, since the rebuild replaces the rows and the old pointer can't be used
  // afterwards.
  const std::string deleted = page.Rows()[5]->fullPath();
  QTest::mouseClick(page.Rows()[5]->sSpeedButton2(), Qt::LeftButton);
  // Lets pending events run, so that work the click left queued is done before the rows are read.
  QTest::qWait(0);
  ASSERT_EQ(page.Rows().size(), 11u);
  EXPECT_EQ(Manager().Get(deleted), nullptr);
  for (const TframeFilteredApp* row : page.Rows()) EXPECT_NE(row->fullPath(), deleted);
  EXPECT_EQ(bar.value(), 300);
}

TEST_F(AppsPagesTest, SwitchingAnApplicationOffMakesItsWorkingRowUnprotected) {
  const std::string player = Program("player");
  Connect();
  Manager().Add(player);
  TframeApps& page = Page();
  ASSERT_EQ(page.Rows().size(), 1u);
  TVeqToggle& slider = *page.Rows()[0]->filteredAppSlider();
  EXPECT_TRUE(slider.SliderOn());

  QWidget list;
  auto* rows = new QVBoxLayout(&list);
  rows->addStretch();
  // Owned by `list` through its Qt parent, like the layout, so the test deletes neither.
  auto* working = new TframeAppWorking(&list, true, *Manager().Get(player), false);
  EXPECT_EQ(working->sLabel2()->text(), "active");
  // The working row does not follow the manager by itself; this callback passes the new state on
  // to it.
  Manager().OnProtectionChanged = [&] {
    working->SetIsProtected(Manager().IsFiltered(working->filepath()));
  };

  // One click runs through the slider, the manager and the callback to the working row. The checks
  // follow without a wait, so the whole chain has to finish within the click.
  QTest::mouseClick(&slider, Qt::LeftButton);
  EXPECT_FALSE(slider.SliderOn());
  EXPECT_FALSE(Manager().IsFiltered(player));
  EXPECT_EQ(working->sLabel2()->text(), "unprotected");
  EXPECT_EQ(working->sLabel2()->palette().color(QPalette::WindowText),
            GetThemePalette(false).DangerColor);

  ASSERT_TRUE(Flush());
  const auto edits = Sent("EditFilteredApp");
  // One click sends exactly one edit, with the switch off.
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0],
            (nlohmann::json{{"app", {{"fullPath", player}, {"enabled", false}}}, {"action", 0}}));
}

// A row goes to the top when it is made working and to the bottom when it stops. Made in the order
// idle, busy, open, the rows therefore read open, busy, idle.
TEST_F(AppsPagesTest, WorkingRowsStayOnTop) {
  QWidget list;
  const struct {
    const char* name;
    bool working, filtered;
  } apps[] = {{"idle", false, true}, {"busy", true, true}, {"open", true, false}};
  std::vector<TframeAppWorking*> rows;
  for (const auto& app : apps) {
    rows.push_back(new TframeAppWorking(
        &list, app.working, Item(bin_ + app.name, app.name, app.name, app.filtered), true));
  }
  auto order = [&] {
    std::vector<std::string> titles;
    // The test sets no layout on `list`; by now the rows have given it one. Layout items that hold
    // no such row are skipped.
    for (int i = 0; i < list.layout()->count(); ++i) {
      auto* row = dynamic_cast<TframeAppWorking*>(list.layout()->itemAt(i)->widget());
      if (row != nullptr) titles.push_back(row->sLabel1()->FullText().toStdString());
    }
    return titles;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"open", "busy", "idle"}));
  // The status label is shown only on working rows, and its text and colour tell protected from
  // unprotected.
  EXPECT_TRUE(rows[0]->sLabel2()->isHidden());
  EXPECT_FALSE(rows[1]->sLabel2()->isHidden());
  EXPECT_EQ(rows[2]->sLabel2()->text(), "unprotected");
  EXPECT_EQ(rows[2]->sLabel2()->palette().color(QPalette::WindowText),
            GetThemePalette(true).DangerColor);
  EXPECT_EQ(rows[1]->sLabel2()->palette().color(QPalette::WindowText),
            GetThemePalette(true).SuccessColor);

  // From open, busy, idle the started row moves to the front: idle, open, busy. Stopping `open`
  // next sends it behind `busy`.
  rows[0]->SetWorking(true);
  EXPECT_EQ(order(), (std::vector<std::string>{"idle", "open", "busy"}));
  EXPECT_FALSE(rows[0]->sLabel2()->isHidden());
  rows[2]->SetWorking(false);
  EXPECT_EQ(order(), (std::vector<std::string>{"idle", "busy", "open"}));
  EXPECT_TRUE(rows[2]->sLabel2()->isHidden());
}

}  // namespace
}  // namespace veq
