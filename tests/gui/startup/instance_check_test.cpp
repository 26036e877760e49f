// The single-instance check in folders of its own: the user's running copy gets the hand-over,
// another user's listener is no obstacle, and a copy that holds the name without answering
// blocks the start with the reason.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "gui/startup/start_up.h"
#include "ipc/ipc_wire.h"
#include "platform/single_instance.h"
#include "tests/support/file_io.h"
#include "tests/support/instance_folders.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

// The service's pipe for one client: greets it and keeps what it wrote.
class OneClientPipe {
 public:
  explicit OneClientPipe(const std::string& path) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, 1) != 0) {
      ADD_FAILURE() << "no pipe at " << path;
      return;
    }
    thread_ = std::thread([this] {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      (void)!write(client, "x", 1);
      char buffer[256];
      for (ssize_t got; (got = read(client, buffer, sizeof buffer)) > 0;)
        received_.append(buffer, got);
      close(client);
    });
  }
  ~OneClientPipe() { close(listener_); }
  // What the client wrote before it left.
  std::string Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  int listener_ = -1;
  std::thread thread_;
  std::string received_;
};

class InstanceCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { chmod(dir_.Path().c_str(), 0711); }

  test::TempDir dir_;
  const std::string folder_ = dir_.Path() + "runtime";
  const std::string name_ = folder_ + "/" + std::string(kSingleInstanceName);
};

TEST_F(InstanceCheckTest, TheFirstCopyRunsAndTheUsersSecondHandsOver) {
  test::MakeFolder(folder_, getuid(), 0700);
  TSingleInstance first;
  EXPECT_EQ(TStartUp::CheckIfAlreadyStarted(first, name_, dir_.Path() + "pipe").Outcome,
            TInstanceCheck::First);
  EXPECT_TRUE(first.Held());

  OneClientPipe pipe(dir_.Path() + "pipe");
  TSingleInstance second;
  EXPECT_EQ(TStartUp::CheckIfAlreadyStarted(second, name_, dir_.Path() + "pipe").Outcome,
            TInstanceCheck::HandedOver);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(pipe.Received(),
            FrameIpcMessage(WriteIpcMessage(nlohmann::ordered_json{{"command", "ShowMainForm"}})));
}

TEST_F(InstanceCheckTest, ACopyThatHoldsTheNameWithoutAnsweringBlocksTheStart) {
  test::MakeFolder(folder_, getuid(), 0700);
  // Holds the lock, listens nowhere.
  const int lock = open((name_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  TSingleInstance instance;
  const TInstanceCheck check =
      TStartUp::CheckIfAlreadyStarted(instance, name_, dir_.Path() + "pipe");
  close(lock);
  EXPECT_EQ(check.Outcome, TInstanceCheck::Blocked);
  EXPECT_EQ(check.Reason, "Tessaline cannot start: its single-instance name \"" + name_ +
                              "\" is held by a process that does not answer.");
  EXPECT_FALSE(instance.Held());
}

TEST_F(InstanceCheckTest, AnotherUsersListenerNeverStopsTheUsersProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // The user has no runtime folder, and a stranger made the temporary folder's name for it first
  // and listens there.
  const test::ScopedEnv root("TESSALINE_SYSTEM_ROOT", dir_.Path().c_str());
  const test::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  const test::ScopedEnv tmp("TMPDIR", (dir_.Path() + "tmp").c_str());
  const std::string home = dir_.Path() + "home";
  const test::ScopedEnv homeEnv("HOME", home.c_str());
  test::MakeFolder(home, getuid(), 0700);
  const std::string squat = dir_.Path() + "tmp/tessaline-" + std::to_string(getuid());
  test::MakeFolder(dir_.Path() + "tmp", 0, 01777);
  test::MakeFolder(squat, test::kNobody, 0700);
  const test::ForeignListener stranger(squat + "/" + std::string(kSingleInstanceName),
                                       test::kNobody);
  ASSERT_TRUE(stranger.Listening());

  // The user's program holds its name in its home.
  TSingleInstance instance;
  const TInstanceCheck check =
      TStartUp::CheckIfAlreadyStarted(instance, UserInstancePath(), dir_.Path() + "pipe");
  EXPECT_EQ(check.Outcome, TInstanceCheck::First) << check.Reason;
  EXPECT_TRUE(instance.Held());
  EXPECT_TRUE(
      TSingleInstance::IsActive(home + "/.cache/tessaline/" + std::string(kSingleInstanceName)));
  instance.Release();

  // With a runtime folder of its own, the user's program holds its name there.
  test::MakeFolder(folder_, getuid(), 0700);
  const test::ScopedEnv own("XDG_RUNTIME_DIR", folder_.c_str());
  EXPECT_EQ(
      TStartUp::CheckIfAlreadyStarted(instance, UserInstancePath(), dir_.Path() + "pipe").Outcome,
      TInstanceCheck::First);
  EXPECT_TRUE(instance.Held());
  EXPECT_TRUE(TSingleInstance::IsActive(name_));
}

TEST_F(InstanceCheckTest, ANameThatCannotBeHeldStopsTheStartAndSaysWhy) {
  // No folder of the user's own: the runtime folder is unset, the home is a file.
  const std::string home = dir_.Path() + "home";
  test::WriteFile(home, "");
  const test::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  const test::ScopedEnv homeEnv("HOME", home.c_str());
  const std::string missing = dir_.Path() + "missing/" + std::string(kSingleInstanceName);
  const struct {
    const char* name;
    std::string path;
    std::string reason;
  } kCases[] = {
      {"no folder", UserInstancePath(),
       "Tessaline cannot start: it has no folder of your own for its single-instance name "
       "(neither $XDG_RUNTIME_DIR nor ~/.cache/tessaline is a folder of yours that only you may "
       "enter)."},
      {"a name in a folder that is not there", missing,
       "Tessaline cannot start: its single-instance name \"" + missing + "\" cannot be made."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TSingleInstance instance;
    const TInstanceCheck check =
        TStartUp::CheckIfAlreadyStarted(instance, c.path, dir_.Path() + "pipe");
    EXPECT_EQ(check.Outcome, TInstanceCheck::Blocked);
    EXPECT_EQ(check.Reason, c.reason);
    EXPECT_FALSE(instance.Held());
  }
}

}  // namespace
}  // namespace veq
