// The single-instance check on names of its own: the user's running copy gets the hand-over, a
// name of another user is no obstacle, and a name held by anything else blocks the start with
// the reason.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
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
#include "tests/support/instance_names.h"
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

TEST(InstanceCheckTest, TheFirstCopyRunsAndTheUsersSecondHandsOver) {
  test::TempDir dir;
  const std::string name = UserInstanceName(test::UnusedUid());
  // Another user's copy runs meanwhile.
  TSingleInstance otherUser;
  ASSERT_EQ(otherUser.Acquire(UserInstanceName(test::UnusedUid() + 1)), TAcquireResult::Acquired);

  TSingleInstance first;
  EXPECT_EQ(TStartUp::CheckIfAlreadyStarted(first, name, dir.Path() + "pipe").Outcome,
            TInstanceCheck::First);
  EXPECT_TRUE(first.Held());

  OneClientPipe pipe(dir.Path() + "pipe");
  TSingleInstance second;
  EXPECT_EQ(TStartUp::CheckIfAlreadyStarted(second, name, dir.Path() + "pipe").Outcome,
            TInstanceCheck::HandedOver);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(pipe.Received(),
            FrameIpcMessage(WriteIpcMessage(nlohmann::ordered_json{{"command", "ShowMainForm"}})));
}

TEST(InstanceCheckTest, ANameThatDoesNotAnswerBlocksTheStart) {
  test::TempDir dir;
  const std::string name = UserInstanceName(test::UnusedUid());
  const test::NameSquatter squatter(name);
  TSingleInstance instance;
  const TInstanceCheck check = TStartUp::CheckIfAlreadyStarted(instance, name, dir.Path() + "pipe");
  EXPECT_EQ(check.Outcome, TInstanceCheck::Blocked);
  EXPECT_EQ(check.Reason, "Tessaline cannot start: its single-instance name \"" + name +
                              "\" is held by a process that does not answer.");
  EXPECT_FALSE(instance.Held());
}

TEST(InstanceCheckTest, AnotherUsersListenerOnThisUsersNameBlocksTheStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  test::TempDir dir;
  const std::string name = UserInstanceName(test::UnusedUid());
  constexpr uid_t kNobody = 65534;
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sockaddr_un address;
    const socklen_t size = test::AbstractAddress(name, address);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 || listen(fd, 4) != 0) {
      _exit(1);
    }
    (void)!write(ready[1], "x", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  const bool listening = read(ready[0], &byte, 1) == 1;
  close(ready[0]);

  TSingleInstance instance;
  const TInstanceCheck check = TStartUp::CheckIfAlreadyStarted(instance, name, dir.Path() + "pipe");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(listening);
  EXPECT_EQ(check.Outcome, TInstanceCheck::Blocked);
  EXPECT_EQ(check.Reason, "Tessaline cannot start: its single-instance name \"" + name +
                              "\" is held by a process of user id 65534.");
}

}  // namespace
}  // namespace veq
