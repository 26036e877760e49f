// TessalineService with the test core: start, greeting, relaying and its refusals.

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include "ipc/ipc_wire.h"
#include "platform/peer_policy.h"
#include "tests/service/service_fixture.h"

namespace veq::test {
namespace {

using TServiceProgramTest = ServiceTest;

TEST_F(TServiceProgramTest, ASlowStartGreetsAtOnceAndTheCoreLater) {
  const pid_t pid = Start();
  ASSERT_TRUE(AwaitServing(pid));
  auto client = Connect();
  client->Send(R"({"command":"Init"})");
  EXPECT_TRUE(AwaitCommand("Init", /*dropped=*/true));  // before the start has ended
  OpenGate();
  EXPECT_EQ(client->Receive(), R"({"command":"InitAcc","settings":""})");
  EXPECT_EQ(Signal(pid, SIGTERM), 0) << Output();
}

TEST_F(TServiceProgramTest, TellsSystemdOnceItServes) {
  const std::string notify = dir_.Path() + "notify";
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, notify.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ScopedEnv env("NOTIFY_SOCKET", notify.c_str());
  OpenGate();
  const pid_t pid = Start();
  const auto next = [fd] {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return std::string("(nothing)");
    char buffer[64] = {};
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  };
  // No watchdog until the kit runs and pings it: a service whose kit never starts is not killed.
  EXPECT_EQ(next(), "WATCHDOG_USEC=0");
  EXPECT_EQ(next(), "READY=1");
  EXPECT_TRUE(std::filesystem::exists(socket_));
  close(fd);
  EXPECT_EQ(Signal(pid, SIGTERM), 0) << Output();
}

TEST_F(TServiceProgramTest, MessagesBecomeCoreCallsOnTheMainThread) {
  const struct {
    const char* name;
    std::string frame;
    std::optional<std::pair<std::string, std::string>> expected;
  } rows[] = {
      {"payload",
       FrameIpcMessage(R"({"command":"SetLogging","settings":{"enabled":true}})"),
       {{"SetLogging", R"({"enabled":true})"}}},
      {"slash in a key",
       FrameIpcMessage(R"({"command":"AddRule","settings":{"a/b":1}})"),
       {{"AddRule", R"({"a\/b":1})"}}},
      {"null settings", FrameIpcMessage(R"({"command":"Init","settings":null})"), {{"Init", ""}}},
      {"no settings", FrameIpcMessage(R"({"command":"Init"})"), {{"Init", ""}}},
      {"no command",
       FrameIpcMessage(R"({"settings":{"x":"\u00e9"}})"),
       {{"", R"({"x":"\u00e9"})"}}},
      {"array", FrameIpcMessage(R"([{"command":"Init"}])"), std::nullopt},
      {"string", FrameIpcMessage(R"("Init")"), std::nullopt},
      {"no JSON", FrameIpcMessage(R"({"command")"), std::nullopt},
      {"empty", FrameIpcMessage(""), std::nullopt},
  };
  auto [pid, client] = StartServing();
  int sentinels = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = Commands().size();
    ASSERT_TRUE(client->SendRaw(row.frame));
    const std::string sentinel = "Sentinel" + std::to_string(++sentinels);
    ASSERT_TRUE(client->Send(R"({"command":")" + sentinel + R"("})"));
    ASSERT_TRUE(AwaitCommand(sentinel));
    const auto commands = Commands();
    std::vector<std::pair<std::string, std::string>> got(commands.begin() + before,
                                                         commands.end() - 1);
    if (row.expected) {
      EXPECT_EQ(got, std::vector{*row.expected});
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
  for (const auto& r : Records()) {
    if (r["call"] == "VEQ_IPCCommand" && r["command"] != "VEQ_START" &&
        r["command"] != "VEQ_STOP") {
      EXPECT_EQ(r["thread"], "main") << r.dump();
    }
  }
  EXPECT_EQ(Signal(pid, SIGTERM), 0) << Output();
}

TEST_F(TServiceProgramTest, CoreTextLeavesEscaped) {
  auto [pid, client] = StartServing();
  nlohmann::json payload = {{"command", "Say"}, {"data", "\xC3\xA9\xE2\x82\xAC {\"a\":1}"}};
  client->Send(R"({"command":"FakeSend","settings":)" + payload.dump() + "}");
  EXPECT_EQ(client->Receive(), R"({"command":"Say","settings":"\u00e9\u20ac {\"a\":1}"})");
  EXPECT_EQ(Signal(pid, SIGTERM), 0) << Output();
}

TEST_F(TServiceProgramTest, ASecondServiceExitsWithOne) {
  OpenGate();
  const pid_t first = Start();
  ASSERT_TRUE(AwaitServing(first));
  EXPECT_EQ(Run({}), 1);
  EXPECT_NE(Output().find("Service failed on execute: Failed to activate VEQ IPC server"),
            std::string::npos)
      << Output();
  auto client = Connect();  // the first still serves
  EXPECT_EQ(Signal(first, SIGTERM), 0) << Output();
}

TEST_F(TServiceProgramTest, ASocketLeftByAKilledServiceDoesNotBlockARestart) {
  OpenGate();
  const pid_t killed = Start();
  ASSERT_TRUE(AwaitServing(killed));
  EXPECT_EQ(Signal(killed, SIGKILL), 128 + SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(socket_));
  const pid_t second = Start();
  ASSERT_TRUE(AwaitServing(second));
  auto client = Connect();
  EXPECT_EQ(Signal(second, SIGTERM), 0) << Output();
}

TEST_F(TServiceProgramTest, WhatTheCoreWritesIsForOwnerAndGroup) {
  const std::string out = dir_.Path() + "out";
  ScopedEnv env("VEQ_FAKE_WRITE_DIR", out.c_str());
  auto [pid, client] = StartServing();
  struct stat folder {
  }, file{};
  ASSERT_EQ(stat((out + "/made").c_str(), &folder), 0);
  ASSERT_EQ(stat((out + "/made/written.txt").c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0750u);
  EXPECT_EQ(file.st_mode & 0777, 0640u);
  if (const auto group = ServiceGroupId()) {
    EXPECT_EQ(file.st_gid, *group);
  }
  EXPECT_EQ(Signal(pid, SIGTERM), 0) << Output();
}

// The uninstall's exit code tells whether its steps went through.
TEST_F(TServiceProgramTest, InstallAndUninstallRunTheirExportOnce) {
  const struct {
    const char* argument;
    const char* call;
    const char* uninstallFails;
    int code;
  } rows[] = {
      {"/install", "VEQ_Install", nullptr, 0},
      {"/INSTALL", "VEQ_Install", "1", 0},
      {"/Uninstall", "VEQ_Uninstall", nullptr, 0},
      {"/UNINSTALL", "VEQ_Uninstall", "1", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argument);
    std::filesystem::remove(record_);
    ScopedEnv fails("VEQ_FAKE_UNINSTALL_FAIL", row.uninstallFails);
    EXPECT_EQ(Run({row.argument}), row.code);
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (nlohmann::json{{"call", row.call}}));
    EXPECT_FALSE(std::filesystem::exists(socket_));
  }
}

// Two removals at once: the second waits until the first has ended, then runs its own, and
// neither fails for the other.
TEST_F(TServiceProgramTest, ASecondUninstallWaitsForTheFirst) {
  const std::string gate = dir_.Path() + "step-gate";
  ScopedEnv held("VEQ_FAKE_STEP_GATE", gate.c_str());
  const pid_t first = Start({"/UNINSTALL"});
  ASSERT_TRUE(Poll([&] { return Records().size() == 1; }));
  const pid_t second = Start({"/UNINSTALL"});
  ASSERT_TRUE(Poll([&] { return Output().find("this one waits") != std::string::npos; }))
      << Output();
  EXPECT_EQ(Records().size(), 1u) << "the second reached the core while the first ran";
  std::ofstream(gate) << "go";
  EXPECT_EQ(Finish(first), 0);
  EXPECT_EQ(Finish(second), 0);
  const nlohmann::json call = {{"call", "VEQ_Uninstall"}};
  EXPECT_EQ(Records(), std::vector<nlohmann::json>(2, call));
}

TEST_F(TServiceProgramTest, HelpAndUnknownArgumentsAnswerWithTheUsageAndStartNothing) {
  // Started for good, so that its core records nothing more of its own.
  auto [running, client] = StartServing();
  const struct {
    std::vector<std::string> args;
    int code;
  } rows[] = {
      {{"--help"}, 0},        {{"-h"}, 0},    {{"/?"}, 0}, {{"--bogus"}, 2},
      {{"/INSTALL", "x"}, 2}, {{"start"}, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.front());
    std::filesystem::remove(output_);
    std::filesystem::remove(record_);
    EXPECT_EQ(Run(row.args), row.code);
    EXPECT_EQ(Output().rfind("Usage: TessalineService", 0), 0u) << Output();
    EXPECT_TRUE(Records().empty()) << "the core is never loaded";
  }
  auto again = Connect();  // the running one still serves
  EXPECT_EQ(Signal(running, SIGTERM), 0) << Output();
}

TEST_F(TServiceProgramTest, AMissingLibraryOrExportEndsWithOne) {
  const std::string missing = dir_.Path() + "absent/libveqcore.so";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string core;
    std::string message;
  } rows[] = {
      {"no library", {}, missing, "Service failed on execute: " + missing},
      {"no callback export",
       {},
       VEQ_FAKE_CORE_WITHOUT_CALLBACK,
       "Service failed on execute: libveqcore.so is missing required IPC exports"},
      {"install without library", {"/INSTALL"}, missing, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(output_);
    EXPECT_EQ(Run(row.args, row.core), 1);
    EXPECT_NE(Output().find(row.message), std::string::npos) << Output();
    EXPECT_FALSE(std::filesystem::exists(socket_));
  }
}

TEST_F(TServiceProgramTest, ARefusedPeerNeverReachesTheCore) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  if (ServiceGroupId() && IsGroupMember(nobody->pw_uid, nobody->pw_gid, *ServiceGroupId())) {
    GTEST_SKIP() << "nobody is a member of the service group here";
  }
  // The child must be able to reach the socket's folder; the socket itself stays 0660.
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  OpenGate();
  const pid_t pid = Start();
  ASSERT_TRUE(AwaitServing(pid));
  std::filesystem::permissions(run_, std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);

  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(10);
    PipeTestClient intruder(socket_);
    if (!intruder.Connected()) _exit(2);
    intruder.Send(R"({"command":"FromNobody"})");
    _exit(intruder.AwaitClose() ? 3 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3) << WEXITSTATUS(status);

  auto client = Connect();
  client->Send(R"({"command":"Sentinel"})");
  ASSERT_TRUE(AwaitCommand("Sentinel"));
  for (const bool dropped : {false, true}) {
    for (const auto& [name, data] : Commands(dropped)) EXPECT_NE(name, "FromNobody");
  }
  EXPECT_EQ(Signal(pid, SIGTERM), 0) << Output();
}

TEST_F(TServiceProgramTest, FiftyClientsComeAndGoWhileEightCoreThreadsBroadcast) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  auto [pid, steady] = StartServing();

  // Each passing client greets, asks the core for "InitAcc" and reads up to its answer; whatever
  // arrives in between must be whole messages.
  std::atomic<int> broken{0};
  std::vector<std::thread> churn;
  for (int t = 0; t < 5; ++t) {
    churn.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        PipeTestClient client(socket_);
        if (!client.Connected() || client.Receive() != R"({"command":"InitAcc"})") ++broken;
        client.Send(R"({"command":"Init"})");
        for (;;) {
          const auto message = client.Receive();
          if (!message) {
            ++broken;
            break;
          }
          const auto parsed = nlohmann::json::parse(*message, nullptr, false);
          if (parsed.is_discarded() || !parsed.contains("command")) ++broken;
          if (*message == R"({"command":"InitAcc","settings":""})") break;
        }
      }
    });
  }
  steady->Send(R"({"command":"FakeBurst","settings":{"threads":8,"count":200}})");

  std::map<int, int> next;  // per core thread, the next number expected
  for (int received = 0; received < kThreads * kPerThread;) {
    const auto message = steady->Receive();
    ASSERT_TRUE(message);
    const auto parsed = nlohmann::json::parse(*message);
    if (parsed["command"] == "InitAcc") continue;  // answers to the passing clients
    ASSERT_EQ(parsed["command"], "Burst");
    const std::string data = parsed["settings"];
    const int thread = std::stoi(data);
    const int number = std::stoi(data.substr(data.find(':') + 1));
    EXPECT_EQ(number, next[thread]++) << "thread " << thread;
    ++received;
  }
  for (std::thread& thread : churn) thread.join();
  EXPECT_EQ(broken, 0);
  EXPECT_EQ(Signal(pid, SIGTERM), 0) << Output();
}

}  // namespace
}  // namespace veq::test
