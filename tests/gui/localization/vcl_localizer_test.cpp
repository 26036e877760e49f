/*
 * Checks how captions from a JSON text file reach widgets. Each test gets its own folder with an
 * en.json and a program-wide localization that reads it, and the earlier instance goes back
 * afterwards. ApplyCaptions joins a screen prefix, an object's name and "Caption" into a key and
 * sets the text found there. ApplyAll does the same for windows that carry a prefix and for the
 * frames below them. The localization has to be installed before the call: without it
 * ApplyCaptions changes nothing.
 */
#include "gui/localization/vcl_localizer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "gui/localization/localization.h"
#include "gui/veq_frame.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

template <typename T>
T* Named(QObject* parent, const char* name) {
  // The parent owns the new object. The cast gives null for a parent that is no widget, and the
  // object would then have no owner to delete it.
  auto* object = new T(qobject_cast<QWidget*>(parent));
  object->setObjectName(name);
  return object;
}

class VclLocalizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The label Title under the prefix TForm3 is looked up as "TForm3.Title.Caption". The entries
    // for Address, Choice, Empty, Inner and the bare "TForm3.Caption" are bait: a localizer that
    // goes too far would change a text that the first test compares.
    test::WriteFile(dir_.Path() + "en.json", R"({
      "TForm3.Title.Caption": "Protection",
      "TForm3.Start.Caption": "Start",
      "TForm3.Box.Caption": "Counters",
      "TForm3.Quit.Caption": "Quit",
      "TForm3.Address.Caption": "typed over",
      "TForm3.Choice.Caption": "typed over",
      "TForm3.Empty.Caption": "",
      "TForm3.Caption": "window title",
      "TForm3.Inner.Caption": "wrong owner",
      "TframeApps.Inner.Caption": "Applications"
    })");
    previous_ = SetLocalization(std::make_unique<TVEQLocalization>(dir_.Path()));
  }
  void TearDown() override { SetLocalization(std::move(previous_)); }

  test::TempDir dir_;
  std::unique_ptr<TVEQLocalization> previous_;
};

TEST_F(VclLocalizerTest, CaptionsOfLabelsButtonsGroupsAndActionsOnly) {
  QWidget form;
  form.setWindowTitle("designed");
  auto* title = Named<QLabel>(&form, "Title");
  auto* box = Named<QGroupBox>(&form, "Box");
  auto* start = Named<QPushButton>(box, "Start");  // inside a group box: still the form's
  auto* quit = Named<QAction>(&form, "Quit");
  auto* address = Named<QLineEdit>(&form, "Address");
  address->setText("https://a.test/");
  auto* choice = Named<QComboBox>(&form, "Choice");
  choice->addItem("one");
  auto* empty = Named<QLabel>(&form, "Empty");
  empty->setText("designed");
  auto* frame = new TVeqFrame("TframeApps", &form);
  auto* inner = Named<QLabel>(frame, "Inner");
  inner->setText("designed");

  TVEQVclLocalizer::ApplyCaptions(&form, "TForm3");

  EXPECT_EQ(title->text(), "Protection");
  EXPECT_EQ(box->title(), "Counters");
  EXPECT_EQ(start->text(), "Start");
  EXPECT_EQ(quit->text(), "Quit");
  EXPECT_EQ(address->text(), "https://a.test/");
  EXPECT_EQ(choice->currentText(), "one");
  EXPECT_EQ(empty->text(), "designed");
  EXPECT_EQ(form.windowTitle(), "designed");
  EXPECT_EQ(inner->text(), "designed") << "the frame owns its own components";

  TVEQVclLocalizer::ApplyCaptions(frame, "TframeApps");
  EXPECT_EQ(inner->text(), "Applications");
}

TEST_F(VclLocalizerTest, ApplyAllVisitsFormsAndTheirFrames) {
  QWidget form;
  TVEQVclLocalizer::SetScreenPrefix(&form, "TForm3");
  auto* title = Named<QLabel>(&form, "Title");
  // A plain widget between form and frame: the frame has to be found at any depth, not only among
  // the form's direct children.
  auto* holder = new QWidget(&form);
  auto* frame = new TVeqFrame("TframeApps", holder);
  auto* inner = Named<QLabel>(frame, "Inner");
  QWidget unnamedScreen;
  auto* other = Named<QLabel>(&unnamedScreen, "Title");

  TVEQVclLocalizer::ApplyAll();

  EXPECT_EQ(title->text(), "Protection");
  EXPECT_EQ(inner->text(), "Applications");
  EXPECT_EQ(other->text(), "") << "a window without a screen prefix is left alone";
}

TEST_F(VclLocalizerTest, NothingHappensWithoutTheProgramWideInstance) {
  // Holds the fixture's instance while none is installed. It goes back at the end, so that
  // TearDown finds the same state as after the other tests.
  auto installed = SetLocalization(nullptr);
  QWidget form;
  auto* title = Named<QLabel>(&form, "Title");
  TVEQVclLocalizer::ApplyCaptions(&form, "TForm3");
  EXPECT_EQ(title->text(), "");
  SetLocalization(std::move(installed));
}

}  // namespace
}  // namespace veq
