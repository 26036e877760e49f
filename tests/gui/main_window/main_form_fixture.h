#pragma once
// The main window on the data module against the real service with the test core: answers of
// the prompter, usage events and quits are recorded, and the user's registry hive and the texts
// stay in the test's folder.

#include <QLabel>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/button.h"
#include "gui/controls/html_label.h"
#include "gui/localization/localization.h"
#include "gui/main_window/main_form.h"
#include "gui/seams/prompter.h"
#include "tests/gui/fake_prompter.h"
#include "tests/gui/module_service_fixture.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_seam.h"

namespace veq::test {

class MainFormTest : public ModuleServiceTest {
 protected:
  MainFormTest() {
    module_->OnQuit = [this] { ++quits_; };
    SessionEnding = false;
  }
  ~MainFormTest() override {
    form_.reset();
    SessionEnding = false;
  }

  TForm3& MakeForm(TMainWindowOptions options = {}) {
    options.EcoMode = false;
    options.Track = [this](const std::string& category, const std::string& action) {
      events_.push_back(category + "|" + action);
    };
    form_ = std::make_unique<TForm3>(*module_, std::move(options));
    return *form_;
  }
  void SetLayers(int on) {
    TSettingsComponent& settings = module_->Settings;
    settings.SetAdBlocking(on > 0);
    settings.SetTrackers(on > 1);
    settings.SetSecurity(on > 2);
    settings.SetAnnoyances(on > 3);
  }
  // The service serves, its core's start waits at the gate, and the window sets itself up,
  // which connects the pipe client.
  pid_t InitAgainstService() {
    const pid_t pid = Start();
    EXPECT_TRUE(AwaitServing(pid));
    form_->WMInitMainWindow();
    EXPECT_TRUE(module_->IPCClient.GetIsConnected());
    return pid;
  }
  // The service's greeting, then the core's start ends: the core's own greeting brings an
  // "InitClient" that it takes, and from then on it takes every command.
  void AwaitGreeting(bool coreStarts = true) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return module_->ServiceInfo().ServiceInitialized; }, 30000));
    OpenGate();
    if (coreStarts) {
      EXPECT_TRUE(AwaitCount("InitClient", 1));
    }
  }
  // The core sends its first state on this connection.
  void AwaitState(const std::string& state) {
    CoreSends("StateSetTo", state);
    EXPECT_TRUE(QTest::qWaitFor([&] { return module_->ServiceInfo().StateReceived; }, 30000));
  }
  // A list the core downloaded: list 2, on by default in the built-in registry.
  static void WriteDownloadedList() {
    WriteFile(Paths().FiltersDir + "2.txt", "! Title: Downloaded\n||ads.example^\n");
  }
  bool AwaitTitle(const std::string& title) {
    return QTest::qWaitFor([&] { return Title() == title; }, 30000);
  }

  std::string Title() const { return form_->statusTitle->text().toStdString(); }
  std::string Subtitle() const { return form_->statusSubtitle->Caption().toStdString(); }
  bool FixNowShown() const { return !form_->mainButton->isHidden(); }

  ScopedEnv home_{"HOME", dir_.Path().c_str()};
  std::shared_ptr<FakePrompter> prompter_ = std::make_shared<FakePrompter>();
  ScopedSeam<IPrompterPtr> prompterSeam_{&SetPrompter, prompter_};
  ScopedSeam<std::unique_ptr<TVEQLocalization>> localization_{&SetLocalization, nullptr};
  std::vector<std::string> events_;
  int quits_ = 0;
  std::unique_ptr<TForm3> form_;
};

}  // namespace veq::test
