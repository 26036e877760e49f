// TessalineGUI as a program, with the service and the test core on a temporary run folder: a
// start refused while a copy holds the name without answering, the second copy's hand-over and the
// switches that need no display.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/system/spawn.h"
#include "platform/single_instance.h"
#include "tests/service/service_fixture.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"

namespace veq {
namespace {

class ProgramTest : public test::ServiceTest {
 protected:
  ~ProgramTest() override {
    for (const pid_t pid : programs_) {
      kill(pid, SIGKILL);
      WaitForExit(pid, -1);
    }
    if (const pid_t service = ServicePid()) kill(service, SIGKILL);
  }

  // An installation in the temporary folder: the programs linked in beside the test core, which
  // the service loads as the installed core.
  void Install() {
    std::filesystem::create_directories(app_);
    std::filesystem::create_hard_link(VEQ_GUI_PROGRAM, app_ + "TessalineGUI");
    std::filesystem::create_hard_link(VEQ_SERVICE_PROGRAM, app_ + "TessalineService");
    std::filesystem::create_hard_link(VEQ_FAKE_CORE, app_ + "libveqcore.so");
    std::filesystem::create_directories(runtime_);
    chmod(runtime_.c_str(), 0700);
  }

  // The service the programs started, by its pid file.
  pid_t ServicePid() const {
    std::ifstream in(pidFile_);
    pid_t pid = 0;
    return in >> pid && kill(pid, 0) == 0 ? pid : 0;
  }

  // `outputFd`, when >= 0, takes the program's standard output and error.
  pid_t StartProgram(const std::vector<std::string>& args, int outputFd = -1) {
    std::vector<std::string> argv = {app_ + "TessalineGUI"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = SpawnProcess(argv, {}, outputFd);
    if (pid > 0) programs_.push_back(pid);
    return pid;
  }
  int RunProgram(const std::vector<std::string>& args, int outputFd = -1) {
    const pid_t pid = StartProgram(args, outputFd);
    const int code = WaitForExit(pid, 60000);
    std::erase(programs_, pid);
    return code;
  }

  // A start while a copy holds the name `name` and does not answer: its exit code, and what it
  // printed in `output`.
  int RunWhileHeld(const std::string& name, std::string& output) {
    const int lock = open((name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(flock(lock, LOCK_EX), 0);
    const std::string file = dir_.Path() + "blocked.txt";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int code = RunProgram({}, fd);
    close(fd);
    close(lock);
    output = test::ReadFile(file);
    return code;
  }

  const std::string app_ = dir_.Path() + "app/";
  const std::string runtime_ = dir_.Path() + "runtime";
  std::vector<pid_t> programs_;
  // The single-instance name lies in the temporary folder.
  test::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.c_str()};
  // The user's registry hive (the client id) lands in the temporary folder.
  test::ScopedEnv home_{"HOME", dir_.Path().c_str()};
  test::ScopedEnv leaks_{"LSAN_OPTIONS", "suppressions=" VEQ_GUI_LSAN_SUPPRESSIONS};
};

TEST_F(ProgramTest, ASecondCopyHandsOverAndEnds) {
  if (std::filesystem::is_directory("/run/systemd/system")) {
    GTEST_SKIP() << "systemd runs here: the program would drive the machine's own service";
  }
  Install();
  const std::string name = UserInstancePath();
  ASSERT_EQ(name, runtime_ + "/TessalineGUIActive");
  {
    // A copy holds the name and does not answer: the start is refused, with why.
    std::string output;
    EXPECT_EQ(RunWhileHeld(name, output), 1);
    EXPECT_NE(output.find("Tessaline cannot start: its single-instance name \"" + name + "\""),
              std::string::npos);
  }

  // The first copy takes the name and starts the stopped service.
  const pid_t first = StartProgram({});
  ASSERT_TRUE(Poll([&] {
    const auto holder = TSingleInstance::Holder(name);
    return holder && holder->Uid == getuid();
  }));
  ASSERT_TRUE(Poll([&] { return ServicePid() != 0; }));
  // The core's greeting: its start has ended and it takes commands.
  const auto client = Connect();
  OpenGate();
  EXPECT_EQ(client->Receive(), R"({"command":"InitAcc","settings":""})");
  {
    test::ScopedEnv tmp("TMPDIR", (dir_.Path() + "other").c_str());
    EXPECT_TRUE(TSingleInstance::IsActive(name));
  }

  EXPECT_EQ(RunProgram({"/First"}), 0);
  EXPECT_TRUE(AwaitCommand("ShowMainForm"));

  // The service down: the second copy ends silently.
  const pid_t service = ServicePid();
  kill(service, SIGKILL);
  ASSERT_TRUE(Poll([&] { return ServicePid() == 0; }));
  EXPECT_EQ(RunProgram({}), 0);

  // A copy with a switch works while the first copy holds the name.
  EXPECT_EQ(RunProgram({"/STARTSERVICE"}), 0);
  EXPECT_TRUE(Poll([&] { return ServicePid() != 0 && ServicePid() != service; }));

  // Probes never fill the first copy's backlog.
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(TSingleInstance::IsActive(name));
  EXPECT_EQ(WaitForExit(first, 0), -1);
}

TEST_F(ProgramTest, WindowlessSwitchesNeedNoDisplay) {
  Install();
  test::ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
  test::ScopedEnv display("DISPLAY", nullptr);
  test::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  for (const char* argument : {"/updatesilent", "/UPDATESILENT"}) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(RunProgram({argument}), 0);
  }
}

// Without a runtime folder of the user's own (a start through su or sudo) the program's files and
// Qt's go to its private instance folder: nothing is left in the temporary folder. The copy ends
// at once, as the name is held, but only after its application object was made.
TEST_F(ProgramTest, WithoutARuntimeFolderOfItsOwnTheProgramLeavesNothingInTheTemporaryFolder) {
  Install();
  const std::string shared = dir_.Path() + "shared";
  std::filesystem::create_directories(shared);
  chmod(shared.c_str(), 0755);
  const std::string tmp = dir_.Path() + "tmp";
  for (const char* runtime : {static_cast<const char*>(nullptr), shared.c_str()}) {
    SCOPED_TRACE(runtime != nullptr ? "a folder open to others" : "none");
    std::filesystem::remove_all(tmp);
    std::filesystem::create_directories(tmp);
    const test::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
    const test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
    const std::string name =
        dir_.Path() + std::string(kHomeInstanceFolder) + "/" + std::string(kSingleInstanceName);
    ASSERT_EQ(UserInstancePath(), name);
    std::string output;
    EXPECT_EQ(RunWhileHeld(name, output), 1);
    EXPECT_NE(output.find("Tessaline cannot start"), std::string::npos) << output;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace veq
