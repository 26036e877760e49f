/*
 * Drives the process-based service control against a real service program with a fake core, all
 * under a temporary folder. State is judged from outside through the control's answers, a socket
 * connection and the files in the run folder. Starting and dying take time, so those steps are
 * polled, while the result of a stop is checked at once.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/services/service_control.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

// Polls up to 1000 times, 10 ms apart, so it gives up after about ten seconds. The last call
// catches a change during the final sleep; done therefore runs again after a success and must bear
// repetition.
bool Await(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

bool Serves(const std::string& socketPath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

TEST(ProcessServiceControlTest, StartsReadsAndStopsTheRealService) {
  test::TempDir dir;
  const std::string run = dir.Path() + "run/";
  test::ScopedEnv runDir("TESSALINE_RUN_DIR", run.c_str());
  test::ScopedEnv dataDir("TESSALINE_DATA_DIR", (dir.Path() + "data").c_str());
  test::ScopedEnv record("VEQ_FAKE_RECORD", nullptr);
  auto control = MakeProcessServiceControl(VEQ_SERVICE_PROGRAM, {"--core", VEQ_FAKE_CORE},
                                           run + "TessalineService.pid", run + "VEQCOMM.lock");
  EXPECT_EQ(control->State(), TServiceState::Inactive);
  EXPECT_EQ(control->MainPid(), 0);
  ASSERT_TRUE(control->Start());
  // Start may return before the service is ready, so Active has to be waited for.
  ASSERT_TRUE(Await([&] { return control->State() == TServiceState::Active; }));
  EXPECT_GT(control->MainPid(), 0);
  EXPECT_TRUE(Serves(run + "VEQCOMM"));
  EXPECT_TRUE(control->Start());  // already running
  EXPECT_FALSE(control->Enable());

  EXPECT_TRUE(control->Stop());
  // No waiting here: Stop must not return true before the process is gone.
  EXPECT_EQ(control->State(), TServiceState::Inactive);
  EXPECT_FALSE(control->Failed()) << "stopped on purpose";
  EXPECT_EQ(control->MainPid(), 0);
  EXPECT_FALSE(std::filesystem::exists(run + "VEQCOMM"));
  EXPECT_TRUE(control->Stop());  // nothing left to stop

  ASSERT_TRUE(control->Start());
  // The pid must be non-zero before the kill below, since kill with pid 0 signals the test's own
  // process group.
  ASSERT_TRUE(Await([&] { return control->MainPid() != 0; }));
  kill(control->MainPid(), SIGKILL);
  ASSERT_TRUE(Await([&] { return control->State() == TServiceState::Inactive; }));
  EXPECT_TRUE(control->Failed()) << "killed";
}

TEST(ProcessServiceControlTest, NoSecondCopyWhileAnotherHoldsThePipesLock) {
  test::TempDir dir;
  const std::string run = dir.Path() + "run/";
  test::ScopedEnv runDir("TESSALINE_RUN_DIR", run.c_str());
  test::ScopedEnv dataDir("TESSALINE_DATA_DIR", (dir.Path() + "data").c_str());
  // open with O_CREAT makes the lock file but not its folder.
  std::filesystem::create_directories(run);
  auto control = MakeProcessServiceControl(VEQ_SERVICE_PROGRAM, {"--core", VEQ_FAKE_CORE},
                                           run + "TessalineService.pid", run + "VEQCOMM.lock");
  // A copy started elsewhere, serving before it has written its pid file.
  const int lock = open((run + "VEQCOMM.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // flock belongs to the open file description, so another open of the same file conflicts even
  // inside this process. LOCK_NB makes a taken lock fail here instead of hanging the test.
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(control->State(), TServiceState::Activating);
  // Start counts the other copy as success and launches nothing.
  EXPECT_TRUE(control->Start());
  close(lock);
  // Had it started a copy, that copy would be starting now.
  EXPECT_EQ(control->State(), TServiceState::Inactive);
  EXPECT_FALSE(control->Failed());
}

TEST(ProcessServiceControlTest, AMissingProgramIsNotFound) {
  test::TempDir dir;
  auto control =
      MakeProcessServiceControl(dir.Path() + "TessalineService", {},
                                dir.Path() + "TessalineService.pid", dir.Path() + "VEQCOMM.lock");
  EXPECT_EQ(control->State(), TServiceState::NotFound);
  EXPECT_FALSE(control->Start());
}

}  // namespace
}  // namespace veq
