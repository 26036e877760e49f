// Keeping the service running and repairing it: the question and the elevated copy on a fake
// back end, Verify's command lines through recording systemctl, pkexec and usermod stubs, and
// the plain back end with the real service.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/settings/settings_component.h"
#include "foundation/system/firewall.h"
#include "foundation/system/process_utils.h"
#include "foundation/system/system_folders.h"
#include "gui/ipc/pipe_access.h"
#include "gui/seams/clock.h"
#include "gui/seams/prompter.h"
#include "gui/service/service_utils.h"
#include "gui/startup/start_up.h"
#include "ipc/ipc_wire.h"
#include "tests/gui/fake_prompter.h"
#include "tests/gui/recording_elevation.h"
#include "tests/gui/service/fake_service_control.h"
#include "tests/service/service_fixture.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

// Every reading of the clock is a second later, so waits end at once.
TClock SteppingClock() {
  auto now = std::make_shared<std::chrono::system_clock::time_point>();
  return [now] { return *now += std::chrono::seconds(1); };
}

class EnsureServiceStartedTest : public ::testing::Test {
 protected:
  EnsureServiceStartedTest() {
    TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
    TStartUp::ServiceRepairAsked = false;
  }

  test::TempDir dir_;
  std::shared_ptr<test::FakeServiceControl> control_ = std::make_shared<test::FakeServiceControl>();
  test::ScopedSeam<std::shared_ptr<IServiceControl>> controlSeam_{&TServiceUtils::SetServiceControl,
                                                                  control_};
  std::shared_ptr<test::FakePrompter> prompter_ = std::make_shared<test::FakePrompter>();
  test::ScopedSeam<IPrompterPtr> prompterSeam_{&SetPrompter, prompter_};
  std::shared_ptr<test::RecordingElevation> elevation_ =
      std::make_shared<test::RecordingElevation>();
  test::ScopedSeam<std::shared_ptr<IElevation>> elevationSeam_{&TProcessUtils::SetElevation,
                                                               elevation_};
  test::ScopedSeam<TClock> clock_{&SetClock, SteppingClock()};
};

TEST_F(EnsureServiceStartedTest, ARunningServiceIsLeftAlone) {
  control_->state = TServiceState::Active;
  TStartUp::EnsureServiceStarted();
  EXPECT_EQ(control_->starts, 0);
  EXPECT_TRUE(prompter_->questions.empty());
}

TEST_F(EnsureServiceStartedTest, AStoppedServiceIsStartedWithoutAQuestion) {
  TStartUp::EnsureServiceStarted();
  EXPECT_EQ(control_->starts, 1);
  EXPECT_EQ(control_->state, TServiceState::Active);
  EXPECT_TRUE(prompter_->questions.empty());
  EXPECT_TRUE(elevation_->calls.empty());
}

TEST_F(EnsureServiceStartedTest, RepairsAreOfferedOncePerRun) {
  struct Case {
    const char* name;
    TServiceState state;
    bool startable;
    bool yes;
    std::vector<std::string> elevated;
  };
  const std::string program = Paths().GuiExeFile;
  const Case cases[] = {
      {"missing, Yes", TServiceState::NotFound, true, true, {program + " /VERIFY"}},
      {"missing, No", TServiceState::NotFound, true, false, {}},
      {"will not start", TServiceState::Inactive, false, true, {program + " /startService"}},
      {"start pending", TServiceState::Activating, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStartUp::ServiceRepairAsked = false;
    control_->state = c.state;
    control_->startable = c.startable;
    prompter_->questions.clear();
    prompter_->yes = c.yes;
    elevation_->calls.clear();
    TStartUp::EnsureServiceStarted();
    TStartUp::EnsureServiceStarted();
    const size_t asked = c.state == TServiceState::Activating ? 0 : 1;
    ASSERT_EQ(prompter_->questions.size(), asked);
    if (asked == 1) {
      EXPECT_EQ(prompter_->questions[0],
                "The filtering service is not working, do you want to start it?");
    }
    EXPECT_EQ(elevation_->calls, c.elevated);
  }
}

TEST_F(EnsureServiceStartedTest, AUserOutsideTheGroupStartsNothingAndIsAskedNothing) {
  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "added, not yet signed in again" : "not in the group");
    const test::ScopedSeam<TPipeAccessFactsSource> facts{
        &SetPipeAccessFactsSource, [listed] {
          return TPipeAccessFacts{
              .Uid = 1000, .Groups = {1000}, .Group = 990, .Listed = listed, .UserName = "alice"};
        }};
    for (const TServiceState state : {TServiceState::Inactive, TServiceState::NotFound}) {
      TStartUp::ServiceRepairAsked = false;
      control_->state = state;
      TStartUp::EnsureServiceStarted();
      TStartUp::KeepServiceAlive();
      EXPECT_EQ(control_->starts, 0);
      EXPECT_TRUE(prompter_->questions.empty());
      EXPECT_TRUE(elevation_->calls.empty());
    }
  }
}

// Stubs first on PATH append their command line to the record.
class VerifyTest : public ::testing::Test {
 protected:
  VerifyTest() {
    TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
    std::filesystem::create_directories(bin_);
    for (const char* tool : {"systemctl", "pkexec", "usermod"}) {
      const std::string stub = bin_ + tool;
      test::WriteFile(stub,
                      "#!/bin/sh\necho \"" + std::string(tool) + " $*\" >> " + record_ + "\n");
      std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    }
    TSystemFolders folders;
    folders.AutostartDir = dir_.Path() + "autostart/";
    folders.UnitDirs = {dir_.Path() + "units/"};
    folders.PolkitRulesDir = dir_.Path() + "polkit/";
    std::filesystem::create_directories(folders.AutostartDir);
    previousFolders_ = SetSystemFolders(folders);
  }
  ~VerifyTest() override { SetSystemFolders(previousFolders_); }

  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    std::string text = test::ReadFile(record_);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  test::TempDir dir_;
  const std::string bin_ = dir_.Path() + "bin/";
  const std::string record_ = dir_.Path() + "record.txt";
  test::ScopedEnv path_{"PATH", (bin_ + ":/usr/bin:/bin").c_str()};
  test::ScopedEnv invoker_{"PKEXEC_UID", "0"};
  test::ScopedSeam<std::shared_ptr<IServiceControl>> controlSeam_{&TServiceUtils::SetServiceControl,
                                                                  MakeSystemdServiceControl()};
  test::ScopedSeam<std::shared_ptr<IFirewallStore>> firewall_{
      &TFirewallUtils::SetStore, MakeJsonFirewallStore(dir_.Path() + "firewall.json")};
  test::ScopedSeam<TClock> clock_{&SetClock, SteppingClock()};
  TSystemFolders previousFolders_;
};

TEST_F(VerifyTest, InstallsTheServiceAndItsPermission) {
  TSettingsComponent settings;
  settings.SetAutoUpdate(false);
  TStartUp::Verify(settings);

  const std::string unit = test::ReadFile(dir_.Path() + "units/tessaline.service");
  EXPECT_NE(unit.find("ExecStart=" + dir_.Path() + "app/TessalineService\n"), std::string::npos);
  EXPECT_EQ(unit.find("@APP_DIR@"), std::string::npos);
  EXPECT_NE(test::ReadFile(dir_.Path() + "polkit/tessaline-service.rules").find("\"start\""),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::is_empty(dir_.Path() + "autostart/"));

  std::vector<std::string> lines;
  for (const std::string& line : Recorded()) {
    if (line.rfind("systemctl show", 0) != 0) lines.push_back(line);  // state reads
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "systemctl daemon-reload",
                       "systemctl enable tessaline.service",
                       "systemctl start tessaline.service",
                       "usermod -a -G tessaline root",
                       "systemctl start tessaline.service",
                       "pkexec systemctl daemon-reload",
                       "pkexec systemctl enable tessaline.service",
                       "pkexec systemctl start tessaline.service",
                   }));
}

class PlainServiceTest : public test::ServiceTest {
 protected:
  test::ScopedSeam<std::shared_ptr<IServiceControl>> control_{
      &TServiceUtils::SetServiceControl,
      MakeProcessServiceControl(VEQ_SERVICE_PROGRAM, {"--core", VEQ_FAKE_CORE}, pidFile_,
                                PipeLockPath(socket_))};
};

TEST_F(PlainServiceTest, StartsAndStopsTheRealService) {
  OpenGate();
  EXPECT_EQ(TServiceUtils::ServiceGetStatus(), kServiceStopped);
  EXPECT_EQ(TServiceUtils::GetServicePID(), 0);
  ASSERT_TRUE(TServiceUtils::StartService());
  ASSERT_TRUE(Poll([] { return TServiceUtils::GetServicePID() != 0; }));
  EXPECT_EQ(TServiceUtils::ServiceGetStatus(), kServiceRunning);
  EXPECT_TRUE(TServiceUtils::StopVEQService());
  EXPECT_EQ(TServiceUtils::GetServicePID(), 0);
  EXPECT_EQ(TServiceUtils::ServiceGetStatus(), kServiceStopped);
}

// The keep-alive ticks every 10 s; the clock steps so that no wait of the start takes time.
TEST_F(PlainServiceTest, TheKeepAliveLeavesAStoppedServiceStoppedAndRestartsAKilledOne) {
  OpenGate();
  const test::ScopedSeam<TClock> clock(&SetClock, SteppingClock());
  const auto prompter = std::make_shared<test::FakePrompter>();
  const test::ScopedSeam<IPrompterPtr> prompterSeam(&SetPrompter, prompter);
  ASSERT_TRUE(TServiceUtils::StartService());
  ASSERT_TRUE(Poll([] { return TServiceUtils::GetServicePID() != 0; }));

  // Stopped on purpose: 30 s of ticks later it is still stopped.
  ASSERT_TRUE(TServiceUtils::StopVEQService());
  for (int tick = 0; tick < 3; ++tick) TStartUp::KeepServiceAlive();
  EXPECT_EQ(TServiceUtils::ServiceGetStatus(), kServiceStopped);
  EXPECT_FALSE(std::filesystem::exists(pidFile_));

  // Killed: the next tick starts it again.
  ASSERT_TRUE(TServiceUtils::StartService());
  ASSERT_TRUE(Poll([] { return TServiceUtils::GetServicePID() != 0; }));
  const pid_t killed = TServiceUtils::GetServicePID();
  kill(killed, SIGKILL);
  ASSERT_TRUE(Poll([] { return TServiceUtils::ServiceGetStatus() == kServiceStopped; }));
  TStartUp::KeepServiceAlive();
  EXPECT_TRUE(Poll([&] {
    const pid_t pid = TServiceUtils::GetServicePID();
    return pid != 0 && pid != killed;
  }));
  EXPECT_TRUE(prompter->questions.empty());
  EXPECT_TRUE(TServiceUtils::StopVEQService());
}

}  // namespace
}  // namespace veq
