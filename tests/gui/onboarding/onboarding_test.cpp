// The first-run splash over the main window, and the welcome wizard's steps and settings.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>

#include "foundation/settings/reg_utils.h"
#include "gui/controls/toggle.h"
#include "gui/effects/form_blur.h"
#include "gui/onboarding/loader_form.h"
#include "gui/onboarding/welcome_form.h"
#include "gui/onboarding/welcome_steps.h"
#include "gui/startup/program.h"
#include "tests/gui/fake_prompter.h"
#include "tests/gui/main_window/main_form_fixture.h"
#include "tests/support/memory_registry.h"

namespace veq {
namespace {

class SplashTest : public test::MainFormTest {};

TEST_F(SplashTest, TicksStepTheTextAndTheLastOneHandsOverToTheWizard) {
  TfrmWelcome wizard(*module_);
  TForm3& form = MakeForm();
  form.WMInitMainWindow();
  form.ShowMainForm();
  form.WMShowMyOtherForm("/first");
  TloaderFrm* splash = wizard.Splash();
  ASSERT_NE(splash, nullptr);
  ASSERT_TRUE(splash->isVisible());
  EXPECT_FALSE(form.isEnabled());
  EXPECT_NE(FormBlurOverlay(), nullptr);
  EXPECT_EQ(splash->windowTitle().toStdString(), "Finalizing setup...");
  splash->Timer1.stop();

  const struct {
    int tick;
    const char* text;
  } steps[] = {{1, "Initializing..."},          {19, "Initializing..."},
               {20, "Enabling services..."},    {40, "Checking filters..."},
               {60, "Checking for updates..."}, {80, "Finalizing setup..."},
               {99, "Finalizing setup..."}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.tick);
    while (splash->Counter() < step.tick) splash->Timer1Timer();
    EXPECT_EQ(splash->sLabel1->text().toStdString(), step.text);
    EXPECT_EQ(splash->sProgressBar1->value(), step.tick);
    EXPECT_TRUE(splash->isVisible());
  }
  splash->Timer1Timer();
  EXPECT_FALSE(splash->isVisible());
  EXPECT_EQ(splash->sLabel1->text().toStdString(), "");
  EXPECT_EQ(FormBlurOverlay(), nullptr);
  EXPECT_TRUE(form.isEnabled());
  EXPECT_TRUE(wizard.isVisible());
  EXPECT_EQ(wizard.getStep(), 0);
}

class WelcomeTest : public test::ModuleServiceTest {
 protected:
  WelcomeTest() {
    FirstRun = true;
    wizard_.show();
  }
  ~WelcomeTest() override { FirstRun = false; }

  TfrmHttps* Https() const { return dynamic_cast<TfrmHttps*>(wizard_.frame()); }
  bool Closable() const { return wizard_.windowFlags().testFlag(Qt::WindowCloseButtonHint); }
  void Next() { wizard_.btnNext->click(); }

  test::ScopedMemoryRegistry registry_;
  std::shared_ptr<test::FakePrompter> prompter_ = std::make_shared<test::FakePrompter>();
  test::ScopedSeam<IPrompterPtr> prompterSeam_{&SetPrompter, prompter_};
  TfrmWelcome wizard_{*module_};
};

TEST_F(WelcomeTest, ShowingStartsAtTheSkinStepAndRecordsTheTutorial) {
  EXPECT_EQ(wizard_.getStep(), 0);
  EXPECT_EQ(wizard_.windowTitle().toStdString(), "Welcome!");
  EXPECT_EQ(wizard_.Title->text().toStdString(), "Thank you for installing Tessaline!");
  EXPECT_FALSE(wizard_.btnBack->isVisible());
  EXPECT_FALSE(Closable());
  EXPECT_EQ(OpenProductRegistry(rkUserProduct, true)->getRegSetting("showTutorial"), "true");
}

TEST_F(WelcomeTest, StepsChangeTextsButtonsAndTheCloseButton) {
  const struct {
    int step;
    const char* title;
    const char* next;
    bool back;
    bool closable;
  } rows[] = {{1, "Enable HTTPS Filtering", "Next", true, false},
              {2, "Tessaline Manager", "Next", true, true},
              {3, "", "Let's go!", true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    Next();
    EXPECT_EQ(wizard_.getStep(), row.step);
    EXPECT_EQ(wizard_.Title->text().toStdString(), row.title);
    EXPECT_EQ(wizard_.btnNext->text().toStdString(), row.next);
    EXPECT_EQ(wizard_.btnBack->isVisible(), row.back);
    EXPECT_EQ(Closable(), row.closable);
    EXPECT_TRUE(wizard_.isVisible());
  }
}

TEST_F(WelcomeTest, OutOfRangeStepsClampAndBeyondTheLastCloses) {
  wizard_.changeStep(2);
  wizard_.changeStep(-1);
  EXPECT_EQ(wizard_.getStep(), 0);
  EXPECT_NE(dynamic_cast<TframeWelcome*>(wizard_.frame()), nullptr);
  EXPECT_TRUE(wizard_.isVisible());
  wizard_.changeStep(7);
  EXPECT_EQ(wizard_.getStep(), 3);
  EXPECT_NE(dynamic_cast<TfrmAllDone*>(wizard_.frame()), nullptr);
  EXPECT_FALSE(wizard_.isVisible());
}

TEST_F(WelcomeTest, PassingTheHttpsStepUntouchedTurnsFilteringOn) {
  module_->Settings.SetHTTPSFiltering(false);
  Next();
  ASSERT_NE(Https(), nullptr);
  EXPECT_TRUE(Https()->sSlider1->SliderOn());
  EXPECT_FALSE(module_->Settings.GetHTTPSFiltering());
  Next();
  EXPECT_TRUE(module_->Settings.GetHTTPSFiltering());
}

TEST_F(WelcomeTest, GoingBackFromTheHttpsStepStoresItsSwitch) {
  Next();
  prompter_->yes = true;
  Https()->sSlider1->SetSliderOn(false);
  EXPECT_EQ(prompter_->questions.size(), 1u);
  EXPECT_FALSE(module_->Settings.GetHTTPSFiltering());
  module_->Settings.SetHTTPSFiltering(true);
  wizard_.btnBack->click();
  EXPECT_EQ(wizard_.getStep(), 0);
  EXPECT_FALSE(module_->Settings.GetHTTPSFiltering());
}

TEST_F(WelcomeTest, NoToTheWarningKeepsTheSwitchOnAndTheSetting) {
  for (bool before : {false, true}) {
    SCOPED_TRACE(before);
    module_->Settings.SetHTTPSFiltering(before);
    wizard_.changeStep(1);
    prompter_->yes = false;
    Https()->sSlider1->SetSliderOn(false);
    EXPECT_TRUE(Https()->sSlider1->SliderOn());
    EXPECT_EQ(module_->Settings.GetHTTPSFiltering(), before);
  }
}

TEST_F(WelcomeTest, SkinAndManagerStepsWriteTheirSettings) {
  module_->Settings.SetDarkTheme(true);
  wizard_.changeStep(1);
  wizard_.changeStep(0);
  auto* skins = dynamic_cast<TframeWelcome*>(wizard_.frame());
  ASSERT_NE(skins, nullptr);
  EXPECT_TRUE(skins->sSpeedButton2->isChecked());
  EXPECT_FALSE(skins->sSpeedButton1->isChecked());
  skins->sSpeedButton1->click();
  EXPECT_FALSE(module_->Settings.GetDarkTheme());
  EXPECT_FALSE(skins->sSpeedButton2->isChecked());

  module_->Settings.SetOrvaneManager(false);
  wizard_.changeStep(2);
  auto* manager = dynamic_cast<TfrmOrvaneManager*>(wizard_.frame());
  ASSERT_NE(manager, nullptr);
  EXPECT_FALSE(manager->sSlider1->SliderOn());
  manager->sSlider1->SetSliderOn(true);
  EXPECT_TRUE(module_->Settings.GetOrvaneManager());
}

TEST_F(WelcomeTest, LetsGoClosesAndClosingEndsTheFirstRun) {
  wizard_.changeStep(3);
  view_.calls.clear();
  Next();
  EXPECT_FALSE(wizard_.isVisible());
  EXPECT_FALSE(FirstRun);
  EXPECT_NE(std::find(view_.calls.begin(), view_.calls.end(), "OnStateChange"), view_.calls.end());
}

}  // namespace
}  // namespace veq
