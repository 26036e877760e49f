// Whose a connection is, as the kernel noted it while the client connected: a client that sent,
// closed and ended before the kit accepted it keeps its user, and so does a listed program whose
// source port the address translation changed on the way to the kit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/system/spawn.h"
#include "tests/kit/network/kit_fixture.h"
#include "tests/kit/network/transparent_fixture.h"
#include "tests/support/file_io.h"

namespace veq::test {
namespace {

// The clients other than root: nobody.
constexpr std::uint32_t kNobodyClient = 65534;

// Python's output (both streams) as the user: the last line, trimmed.
std::string RunPython(const TempDir& dir, std::uint32_t user, const std::string& script,
                      const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  if (user != 0) {
    const std::string id = std::to_string(user);
    argv = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  }
  argv.insert(argv.end(), {"/usr/bin/python3", "-c", script});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string output = dir.Path() + "python.out";
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = SpawnProcess(argv, {}, fd);
  ::close(fd);
  EXPECT_EQ(WaitForExit(pid, -1), 0) << ReadFile(output);
  std::string text = ReadFile(output);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// Each client a process of its own that connects to the proxy, sends its request, closes and
// ends at once.
constexpr const char* kSendAndClose = R"(
import os, socket, sys
port, origin, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
clients = []
for i in range(count):
    pid = os.fork()
    if pid == 0:
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(("GET http://%s/sent%d HTTP/1.1\r\nHost: %s\r\n\r\n" % (origin, i, origin)).encode())
        s.close()
        os._exit(0)
    clients.append(pid)
for pid in clients:
    os.waitpid(pid, 0)
print("sent")
)";

class ConnectionOwnerTest : public KitTest {};

TEST_F(ConnectionOwnerTest, AClientThatSentAndClosedAtOnceKeepsItsUser) {
  if (!HasOwnCgroup()) GTEST_SKIP() << "needs root: the kernel notes owners in the test's cgroup";
  constexpr int kClients = 150;
  StartKit();
  const std::string origin = "127.0.0.1:" + std::to_string(origin_.Port());
  for (const std::uint32_t user : {0u, kNobodyClient}) {
    SCOPED_TRACE(user);
    recorder_.Reset();
    const std::size_t before = origin_.Requests().size();
    EXPECT_EQ(RunPython(dir_, user, kSendAndClose,
                        {std::to_string(ProxyPort()), origin, std::to_string(kClients)}),
              "sent");
    EXPECT_TRUE(recorder_.WaitFor([](const std::vector<KitEvent>& events) {
      return EventRecorder::CountIn(events, "tcpConnectRequest") >= kClients;
    }));
    // None lost, none made as another user.
    std::size_t theirs = 0;
    for (const KitEvent& event : recorder_.Events()) {
      theirs += event.Name == "tcpConnectRequest" && event.UserId == user ? 1 : 0;
    }
    EXPECT_EQ(theirs, static_cast<std::size_t>(kClients));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (origin_.Requests().size() < before + kClients &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(origin_.Requests().size(), before + kClients);
  }
}

// Two connections of one program from one source address and port to two sites: once both are
// redirected to the kit, the second's source port is translated.
constexpr const char* kOneSourcePort = R"(
import socket, sys
sockets = []
for site in sys.argv[1:]:
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("203.0.113.10", 40000))
    s.connect((site, 80))
    sockets.append(s)
answers = []
for s, site in zip(sockets, sys.argv[1:]):
    s.sendall(("GET /same-port HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % site).encode())
    answers.append(s.makefile("rb").readline().decode().strip() or "nothing")
print(" | ".join(answers))
)";

// A burst of a listed program's connections, each waiting for its answer.
constexpr const char* kBurst = R"(
import asyncio, sys
sites, count = sys.argv[1:3], int(sys.argv[3])
async def one(i):
    site = sites[i % 2]
    try:
        reader, writer = await asyncio.open_connection(site, 80)
        writer.write(("GET /burst%d HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % (i, site)).encode())
        await writer.drain()
        line = await reader.readline()
        writer.close()
        return line.startswith(b"HTTP/1.1 200")
    except OSError:
        return False
async def main():
    print(sum(await asyncio.gather(*(one(i) for i in range(count)))))
asyncio.run(main())
)";

class ListedOwnerTest : public TransparentTest {};

TEST_F(ListedOwnerTest, AListedProgramWhosePortWasTranslatedIsNamed) {
  testing::internal::CaptureStderr();
  StartKit(TransparentConfig());
  const std::string answers = RunPython(dir_, 0, kOneSourcePort, {kOrigin, kPassed});
  StopKit();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answers, "HTTP/1.1 200 OK | HTTP/1.1 200 OK");
  EXPECT_EQ(log.find("user is unknown"), std::string::npos) << log;
  EXPECT_EQ(ConnectRequestsTo(std::string(kOrigin) + ":80"), 1u);
  EXPECT_EQ(ConnectRequestsTo(std::string(kPassed) + ":80"), 1u);
}

TEST_F(ListedOwnerTest, ABurstOfAListedProgramUnderLoadIsNeverUnknown) {
  constexpr int kConnections = 500;
  // Two descriptors in the kit for each connection, and the program's own.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 4 * kConnections) GTEST_SKIP() << "too few descriptors may be open";
  testing::internal::CaptureStderr();
  StartKit(TransparentConfig() + R"(, "limits": {"maxConnections": 2000,
      "connectionsPerProgram": 2000, "connectionsPerUser": 2000})");
  std::vector<pid_t> load;
  for (unsigned i = 0; i < std::clamp(std::thread::hardware_concurrency(), 2u, 8u); ++i) {
    load.push_back(SpawnProcess({"sh", "-c", "while :; do :; done"}));
  }
  const std::string answered =
      RunPython(dir_, 0, kBurst, {kOrigin, kPassed, std::to_string(kConnections)});
  for (const pid_t busy : load) {
    ::kill(busy, SIGKILL);
    WaitForExit(busy, -1);
  }
  StopKit();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answered, std::to_string(kConnections));
  EXPECT_EQ(log.find("user is unknown"), std::string::npos) << log;
}

}  // namespace
}  // namespace veq::test
