#include "kit/divert/divert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/system/spawn.h"
#include "kit/network/transparent_table.h"
#include "tests/support/file_io.h"
#include "tests/support/network_namespace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_cgroup.h"

namespace veq::kit {
namespace {

// The mark on a new TCP socket of the program (python, or perl where `python` is false).
std::string MarkOf(const test::TempDir& dir, const std::string& program, bool python) {
  const std::string output = dir.Path() + "mark.out";
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::vector<std::string> argv =
      python
          ? std::vector<std::string>{program, "-c",
                                     "import socket; print(socket.socket().getsockopt("
                                     "socket.SOL_SOCKET, socket.SO_MARK))"}
          : std::vector<std::string>{program, "-MSocket", "-e",
                                     "socket(S, PF_INET, SOCK_STREAM, 0); "
                                     "print unpack('i', getsockopt(S, SOL_SOCKET, 36)), qq(\\n)"};
  const pid_t pid = SpawnProcess(argv, {}, fd);
  ::close(fd);
  EXPECT_EQ(WaitForExit(pid, -1), 0) << program;
  return test::ReadFile(output);
}

// A store of one process, which a process the test holds fills: every program started from then
// on is still judged, by its executable, and the kit says once that the store is full.
TEST(DivertTest, BeyondTheStoreProcessesAreJudgedByTheirExecutables) {
  std::string whyNot;
  const auto space = test::NetworkNamespace::Enter({}, whyNot);
  if (space == nullptr) GTEST_SKIP() << whyNot;
  const auto cgroup = test::TestCgroup::Enter(whyNot);
  if (cgroup == nullptr) GTEST_SKIP() << whyNot;
  const test::TempDir dir;
  testing::internal::CaptureStderr();
  {
    const TDivert divert(
        cgroup->Path(), kDivertMark,
        [] {
          return TProgramList{{{"/usr/bin/python3", true}}};
        },
        1);
    const pid_t holder = SpawnProcess({"sleep", "60"});
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(MarkOf(dir, "/usr/bin/python3", true), std::to_string(kDivertMark) + "\n");
      EXPECT_EQ(MarkOf(dir, "perl", false), "0\n");
    }
    ::kill(holder, SIGKILL);
    WaitForExit(holder, -1);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string line = "more processes run than transparent mode's store holds";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace veq::kit
