// What transparent mode leaves alone, and how it keeps its table (transparent_fixture.h):
// connections to the machine's own addresses never pass the kit, not even once it is dead; a
// connection it relays carries its owner's user and group to the machine's firewall; programs
// off the list never reach it; a table nftables lost comes back.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/system/spawn.h"
#include "kit/network/owner_socket.h"
#include "kit/network/process_lookup.h"
#include "kit/network/transparent_table.h"
#include "tests/kit/network/test_origin.h"
#include "tests/kit/network/transparent_fixture.h"
#include "tests/support/await_file.h"
#include "tests/support/file_io.h"

namespace veq::test {
namespace {

constexpr std::uint32_t kOtherUser = 65534;
const std::vector<std::string> kAsOtherUser = {"setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups"};

// Waits for the condition under a generous guard (a fault, not a timing); its last answer.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 6000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

sockaddr_in AddressV4(const char* address, std::uint16_t port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  inet_pton(AF_INET, address, &at.sin_addr);
  return at;
}

// A blocking connection to the address and port, its socket made as the user; -1 when it could
// not connect. Its reads give up after a guard time of a minute.
int Dial(const char* address, std::uint16_t port, std::uint32_t user = ::geteuid()) {
  const int fd = kit::OwnerSocket(AF_INET, user, user == ::geteuid() ? ::getegid() : user);
  if (fd < 0) return -1;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  timeval guard{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof(guard));
  const sockaddr_in at = AddressV4(address, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends a request on a kept connection and reads the answer's head: whether one came.
bool Answers(int fd, const std::string& target) {
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: origin\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return false;
  }
  std::string answer;
  std::array<char, 4096> buffer;
  while (answer.find(target) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return false;
    answer.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return answer.starts_with("HTTP/1.1 200");
}

// A rule at the head for every outgoing TCP connection of the program.
void ProgramRule(std::uint32_t flag, const std::string& program) {
  NF_RULE_EX rule{};
  rule.protocol = NF_IPPROTO_TCP;
  rule.direction = NF_DIRECTION_OUT;
  rule.filteringFlag = flag;
  const std::u16string name(program.begin(), program.end());
  std::memcpy(reinterpret_cast<unsigned char*>(&rule) + offsetof(NF_RULE_EX, processName),
              name.data(), name.size() * sizeof(char16_t));
  nf_addRuleEx(&rule, 1);
}

// bash's own TCP client (/dev/tcp) runs the script, behind the command prefix; its standard
// output and error go to the file.
pid_t StartBash(const std::string& bash, const std::string& script, const std::string& output,
                const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), {bash, "-c", script});
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = SpawnProcess(argv, {}, fd);
  ::close(fd);
  return pid;
}

// A script that opens the descriptor to the address and port and asks for the target on it.
std::string OpenAndAsk(const char* address, std::uint16_t port, const std::string& target,
                       int fd = 3) {
  const std::string descriptor = std::to_string(fd);
  return "exec " + descriptor + "<>/dev/tcp/" + address + "/" + std::to_string(port) +
         " || exit 9; printf 'GET " + target + " HTTP/1.1\\r\\nHost: o\\r\\n\\r\\n' >&" +
         descriptor + "; ";
}

// A listener on the address, of a port the system picks; its port.
int ListenOn(const char* address, std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at = AddressV4(address, 0);
  socklen_t size = sizeof(at);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), size) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    ADD_FAILURE() << "listen on " << address << ": " << std::strerror(errno);
  }
  port = ntohs(at.sin_port);
  return fd;
}

std::string PeerAddress(const sockaddr_in& at) {
  std::array<char, INET_ADDRSTRLEN> text{};
  inet_ntop(AF_INET, &at.sin_addr, text.data(), text.size());
  return text.data();
}

TEST_F(TransparentTest, ConnectionsToTheMachinesOwnAddressesNeverPassTheKit) {
  StartKit(TransparentConfig());
  for (const char* address : {"127.0.0.1", kOriginHost}) {
    SCOPED_TRACE(address);
    std::uint16_t port = 0;
    const int listener = ListenOn(address, port);
    const int client = Dial(address, port, kOtherUser);
    ASSERT_GE(client, 0);
    sockaddr_in peer{};
    socklen_t size = sizeof(peer);
    const int server = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);
    sockaddr_in own{};
    size = sizeof(own);
    ::getsockname(client, reinterpret_cast<sockaddr*>(&own), &size);
    // The server's peer is the program's own socket, which the kernel lists as the user's.
    EXPECT_EQ(ntohs(peer.sin_port), ntohs(own.sin_port));
    const auto entry = kit::TProcessLookup::SocketOf({*kit::TIpAddress::Parse(PeerAddress(peer)),
                                                      ntohs(peer.sin_port),
                                                      *kit::TIpAddress::Parse(address), port});
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->userId, kOtherUser);
    ::close(server);
    ::close(client);
    ::close(listener);
  }
  EXPECT_EQ(recorder_.Count("tcpConnectRequest"), 0u);
}

// The kit marks only sockets made in its own network namespace, where its table is: a listed
// program's socket made in another (a container's, another kit's) keeps its mark as it was.
TEST_F(TransparentTest, OnlySocketsOfTheKitsNetworkNamespaceAreMarked) {
  std::uint64_t cookie = 0;
  socklen_t size = sizeof(cookie);
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const bool told = ::getsockopt(probe, SOL_SOCKET, SO_NETNS_COOKIE, &cookie, &size) == 0;
  ::close(probe);
  if (!told) GTEST_SKIP() << "the kernel does not tell a socket's namespace (before Linux 5.14)";
  const std::string python = std::filesystem::canonical("/usr/bin/python3").string();
  StartKit(TransparentConfig());
  nf_deleteRules();
  ProgramRule(NF_FILTER_AND_REPORT, python);
  const std::string printMark =
      "import socket; print(socket.socket().getsockopt(socket.SOL_SOCKET, socket.SO_MARK))";
  const auto markIn = [&](const std::vector<std::string>& prefix) {
    const std::string output = dir_.Path() + "mark.out";
    EXPECT_EQ(WaitForExit(StartBash(python, printMark, output, prefix), -1), 0);
    return ReadFile(output);
  };
  EXPECT_EQ(markIn({}), std::to_string(kit::kDivertMark) + "\n");
  EXPECT_EQ(markIn({"unshare", "--net"}), "0\n");
}

// A client at one of the machine's addresses is a program of one of its users; the addresses it
// dials are not.
TEST_F(TransparentTest, TheMachinesOwnAddressesAreKnown) {
  const struct {
    int family;
    const char* address;
    bool own;
  } cases[] = {
      {AF_INET, "127.0.0.1", true}, {AF_INET, "127.9.8.7", true},
      {AF_INET, kOriginHost, true}, {AF_INET, kOrigin, false},
      {AF_INET6, "::1", true},      {AF_INET6, kOrigin6Host, true},
      {AF_INET6, kOrigin6, false},  {AF_INET6, "::ffff:127.0.0.1", true},
  };
  for (const auto& c : cases) {
    sockaddr_storage at{};
    socklen_t size = 0;
    if (c.family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(at);
      v4 = AddressV4(c.address, 4242);
      size = sizeof(v4);
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(at);
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(4242);
      ASSERT_EQ(inet_pton(AF_INET6, c.address, &v6.sin6_addr), 1) << c.address;
      size = sizeof(v6);
    }
    EXPECT_EQ(kit::IsOwnAddress(reinterpret_cast<const sockaddr*>(&at), size), c.own) << c.address;
  }
}

// The event printer holds the kit here: it can be killed as a crashed service is.
TEST_F(TransparentTest, LocalConnectionsStillWorkOnceTheKitIsKilled) {
  const pid_t printer = network_->StartPrinter(dir_.Path(), dir_.Path() + "printer.out");
  ASSERT_GT(printer, 0);
  ::kill(printer, SIGKILL);
  WaitForExit(printer, -1);
  ASSERT_NE(NftTables().find("veq_veqprinter"), std::string::npos);

  const CurlResult local = DirectCurl(dir_, std::string("http://") + kOriginHost + "/local");
  EXPECT_EQ(local.Body, origin4_->BodyFor("/local"));
  const TestOrigin loopbackOrigin;
  const int loopback = Dial("127.0.0.1", loopbackOrigin.Port());
  ASSERT_GE(loopback, 0);
  EXPECT_TRUE(Answers(loopback, "/loopback"));
  ::close(loopback);
}

TEST_F(TransparentTest, ATableNftablesLostComesBack) {
  StartKit(TransparentConfig());
  const std::vector<std::string> losses = {"flush ruleset", "delete table inet veq_veqtest",
                                           "flush chain inet veq_veqtest divert"};
  for (std::size_t i = 0; i < losses.size(); ++i) {
    SCOPED_TRACE(losses[i]);
    ASSERT_EQ(NetworkNamespace::Run({"nft", losses[i]}), 0);
    ASSERT_TRUE(Eventually([] {
      return NetworkNamespace::Output({"nft", "list", "chain", "inet", "veq_veqtest", "divert"})
                 .find("redirect") != std::string::npos;
    }));
    ASSERT_TRUE(TransparentNetwork::Reach());  // a flushed ruleset took the test's own table too
    const std::string target = "/lost" + std::to_string(i);
    const CurlResult curl = DirectCurl(dir_, std::string("http://") + kOrigin + target);
    EXPECT_EQ(curl.Body, origin4_->BodyFor(target));
    EXPECT_EQ(ConnectRequestsTo(std::string(kOrigin) + ":80"), i + 1);
  }
}

// An administrator's rule keyed on the user or group still stops that user's connections,
// whether the rules filter them or pass them.
TEST_F(TransparentTest, FirewallRulesOnTheUserStillHold) {
  const TestOrigin mail(kOriginHost, 2525);
  const std::string url = std::string("http://") + kOrigin + ":2525";
  StartKit(TransparentConfig());
  for (const std::string match : {"meta skuid", "meta skgid"}) {
    for (const bool passed : {false, true}) {
      SCOPED_TRACE(match + (passed ? ", passed" : ", filtered"));
      if (passed) AddRule(NF_PASS);
      ASSERT_EQ(NetworkNamespace::Run(
                    {"nft",
                     "table inet test_admin { chain out { type filter hook output priority "
                     "0; " +
                         match + " 65534 tcp dport 2525 reject; }; }"}),
                0);
      const CurlResult user = DirectCurl(dir_, url + "/user", kAsOtherUser);
      EXPECT_NE(user.ExitCode, 0);
      EXPECT_EQ(user.Body, "");
      const CurlResult root = DirectCurl(dir_, url + "/root");
      EXPECT_EQ(root.Body, mail.BodyFor("/root"));
      ASSERT_EQ(NetworkNamespace::Run({"nft", "delete table inet test_admin"}), 0);
      nf_deleteRules();
      AddRule(NF_FILTER_AND_REPORT);
    }
  }
  // The filtered ones went through the kit: the rule saw its connections, not the program's.
  EXPECT_EQ(ConnectRequestsTo(std::string(kOrigin) + ":2525"), 4u);
}

// The listed program (curl) is filtered; another (bash, here at a path of the test's own) never
// reaches the kit: a closed port refuses it, a port whose packets are dropped never connects (its
// own time-out decides, where a diverted one would have connected to the kit at once), the kit
// holds none of its connections, and its connection outlives the kit's stop.
TEST_F(TransparentTest, OnlyListedProgramsReachTheKit) {
  const std::string unlisted = dir_.Path() + "bash";
  std::filesystem::copy_file("/usr/bin/bash", unlisted);
  ASSERT_EQ(NetworkNamespace::Run({"nft",
                                   "table inet test_hole { chain out { type filter hook "
                                   "output priority 0; tcp dport 82 drop; }; }"}),
            0);
  nf_deleteRules();
  ProgramRule(NF_FILTER_AND_REPORT, "/usr/bin/curl");
  // Started before the kit, which judges it at its start, and held until then: its first
  // connection is not made before the kit's judgement, which a program just started would be.
  const std::string start = dir_.Path() + "start";
  const std::string go = dir_.Path() + "go";
  ASSERT_EQ(::mkfifo(start.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  const std::string held = dir_.Path() + "held.out";
  const pid_t holder = StartBash(
      unlisted,
      "read -r line <" + start + "; (exec 4<>/dev/tcp/" + kOrigin + "/81); " +
          "(exec 5<>/dev/tcp/" + kOrigin + "/82 && echo hole-connected) & hole=$!; sleep 3; " +
          "kill $hole 2>/dev/null && echo hole-never-connected; " +
          OpenAndAsk(kOrigin, 80, "/before") + "read -t 60 -r status <&3; echo \"$status\" >" +
          dir_.Path() + "answered; read -r line <" + go +
          "; printf 'GET /after HTTP/1.1\\r\\nHost: o\\r\\nConnection: close\\r\\n\\r\\n' >&3; "
          "cat <&3",
      held);
  StartKit(TransparentConfig());
  WriteFile(start, "go\n");

  const CurlResult listed = DirectCurl(dir_, std::string("http://") + kOrigin + "/listed");
  EXPECT_EQ(listed.Body, origin4_->BodyFor("/listed"));
  EXPECT_EQ(ConnectRequestsTo(std::string(kOrigin) + ":80"), 1u);
  // It holds its connection, answered once, until the test says go on.
  EXPECT_NE(AwaitFile(dir_.Path() + "answered").find("200"), std::string::npos);
  // The kit holds no connection but what is left of curl's.
  std::array<NF_TCP_ENDPOINT, 8> endpoints{};
  const std::uint32_t count = nf_getTcpEndpoints(endpoints.data(), endpoints.size());
  for (std::uint32_t i = 0; i < count && i < endpoints.size(); ++i) {
    const std::uint32_t owner = endpoints[i].info.processId;  // packed: copied
    EXPECT_EQ(owner, static_cast<std::uint32_t>(listed.ProcessId));
  }
  StopKit();
  WriteFile(go, "go\n");
  EXPECT_EQ(WaitForExit(holder, -1), 0);
  const std::string printed = ReadFile(held);
  EXPECT_NE(printed.find("Connection refused"), std::string::npos) << printed;
  EXPECT_NE(printed.find("hole-never-connected"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("hole-connected"), std::string::npos) << printed;
  EXPECT_NE(printed.find(origin4_->BodyFor("/after")), std::string::npos) << printed;
  EXPECT_EQ(ConnectRequestsTo(std::string(kOrigin) + ":80"), 1u);
}

// A child has its parent's judgement until it runs another program: a listed shell's subshell
// is diverted (a closed port seems open: the kit took the connection), an unlisted one's is not
// (refused); an unlisted shell that runs a listed program is diverted. The shells start before
// the kit, which judges them at its start, and wait for it.
TEST_F(TransparentTest, AChildKeepsItsParentsJudgementUntilItRunsAnotherProgram) {
  const std::string unlisted = dir_.Path() + "bash";
  std::filesystem::copy_file("/usr/bin/bash", unlisted);
  nf_deleteRules();
  ProgramRule(NF_FILTER_AND_REPORT, "/usr/bin/bash");
  const std::string connect = std::string("exec 3<>/dev/tcp/") + kOrigin + "/81 && echo connected";
  struct Case {
    const char* what;
    std::string program;
    std::string script;
    bool diverted;
    pid_t pid = -1;
  } cases[] = {
      {"a listed shell's subshell", "bash", "(" + connect + ")", true},
      {"an unlisted shell's subshell", unlisted, "(" + connect + ")", false},
      {"an unlisted shell become listed", unlisted, "exec bash -c \"" + connect + "\"", true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string index = std::to_string(i);
    ASSERT_EQ(::mkfifo((dir_.Path() + "start" + index).c_str(), 0600), 0);
    cases[i].pid = StartBash(
        cases[i].program, "read -r line <" + dir_.Path() + "start" + index + "; " + cases[i].script,
        dir_.Path() + "child" + index + ".out");
  }
  StartKit(TransparentConfig());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string index = std::to_string(i);
    WriteFile(dir_.Path() + "start" + index, "go\n");
    WaitForExit(cases[i].pid, -1);
    const std::string printed = ReadFile(dir_.Path() + "child" + index + ".out");
    EXPECT_EQ(printed.find("connected") != std::string::npos, cases[i].diverted) << printed;
    EXPECT_EQ(printed.find("Connection refused") != std::string::npos, !cases[i].diverted)
        << printed;
  }
}

// A listed program is filtered every time while another program makes connection after
// connection: the other's never reach the kit, so they cannot crowd the owner lookup.
TEST_F(TransparentTest, AListedProgramIsFilteredBesideABusyOne) {
  const std::string unlisted = dir_.Path() + "bash";
  std::filesystem::copy_file("/usr/bin/bash", unlisted);
  StartKit(TransparentConfig());
  nf_deleteRules();
  ProgramRule(NF_FILTER_AND_REPORT, "/usr/bin/curl");
  const pid_t busy = StartBash(
      unlisted, std::string("while :; do exec 3<>/dev/tcp/") + kPassed + "/80; exec 3>&-; done",
      dir_.Path() + "busy.out");
  constexpr std::size_t kRuns = 20;
  for (std::size_t i = 0; i < kRuns; ++i) {
    const std::string target = "/listed" + std::to_string(i);
    EXPECT_EQ(DirectCurl(dir_, std::string("http://") + kOrigin + target).Body,
              origin4_->BodyFor(target));
  }
  ::kill(busy, SIGKILL);
  WaitForExit(busy, -1);
  EXPECT_EQ(ConnectRequestsTo(std::string(kOrigin) + ":80"), kRuns);
  EXPECT_EQ(ConnectRequestsTo(std::string(kPassed) + ":80"), 0u);
}

// A judgement lasts as long as the process, not its first thread: a program whose main thread
// has ended keeps it, listed (a closed port seems open: the kit took the connection) or not
// (refused).
TEST_F(TransparentTest, AJudgementOutlivesTheMainThread) {
  const std::string listed = dir_.Path() + "listed.py";
  const std::string unlisted = dir_.Path() + "unlisted.py";
  for (const std::string& script : {listed, unlisted}) {
    WriteFile(script, std::string("#!/usr/bin/python3\n"
                                  "import ctypes, os, socket, threading\n"
                                  "def dial():\n"
                                  "  leader = '/proc/self/task/%d/stat' % os.getpid()\n"
                                  "  while open(leader).read().rsplit(') ', 1)[1][0] != 'Z': pass\n"
                                  "  try:\n"
                                  "    socket.create_connection(('") +
                          kOrigin +
                          "', 81), 30)\n"
                          "    print('connected', flush=True)\n"
                          "  except OSError as error:\n"
                          "    print(error, flush=True)\n"
                          "  os._exit(0)\n"
                          "threading.Thread(target=dial).start()\n"
                          "ctypes.CDLL(None).pthread_exit(None)\n");
    ::chmod(script.c_str(), 0755);
  }
  nf_deleteRules();
  ProgramRule(NF_FILTER_AND_REPORT, listed);
  StartKit(TransparentConfig());
  for (const auto& [script, diverted] : {std::pair{listed, true}, std::pair{unlisted, false}}) {
    SCOPED_TRACE(script);
    const std::string output = dir_.Path() + "thread.out";
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = SpawnProcess({script}, {}, fd);
    ::close(fd);
    EXPECT_EQ(WaitForExit(pid, -1), 0);
    const std::string printed = ReadFile(output);
    EXPECT_EQ(printed.find("connected") != std::string::npos, diverted) << printed;
    EXPECT_EQ(printed.find("refused") != std::string::npos, !diverted) << printed;
  }
}

// Programs are judged in the kernel as they start: a burst of new unlisted programs connecting at
// once to a closed port are each refused, none taken by the kit.
TEST_F(TransparentTest, ABurstOfNewUnlistedProgramsIsRefused) {
  const std::string unlisted = dir_.Path() + "bash";
  std::filesystem::copy_file("/usr/bin/bash", unlisted);
  nf_deleteRules();
  ProgramRule(NF_FILTER_AND_REPORT, "/usr/bin/curl");
  StartKit(TransparentConfig());
  constexpr int kPrograms = 1000;
  const std::string output = dir_.Path() + "burst.out";
  const pid_t burst =
      StartBash(unlisted,
                "for i in $(seq " + std::to_string(kPrograms) + "); do \"" + unlisted +
                    "\" -c 'exec 3<>/dev/tcp/" + kOrigin +
                    "/81 2>/dev/null && echo connected || echo refused' & done; wait",
                output);
  EXPECT_EQ(WaitForExit(burst, -1), 0);
  std::istringstream printed(ReadFile(output));
  std::size_t refused = 0;
  for (std::string line; std::getline(printed, line);) {
    EXPECT_NE(line, "connected");
    refused += line == "refused" ? 1 : 0;
  }
  EXPECT_EQ(refused, static_cast<std::size_t>(kPrograms));
}

// A listed script is filtered by its own path, its interpreter being the file executed; a listed
// wrapper's program is filtered because the wrapper ran it; another file of that program's file
// name is another program, never listed.
TEST_F(TransparentTest, ScriptsAndWrappersAreListedByPathNotByFileName) {
  std::filesystem::create_directories(dir_.Path() + "bin");
  std::filesystem::create_directories(dir_.Path() + "other");
  const std::string wrapper = dir_.Path() + "bin/curl";
  const std::string script = dir_.Path() + "bin/fetch";
  const std::string sameName = dir_.Path() + "other/curl";
  WriteFile(wrapper, "#!/bin/sh\nexec /usr/bin/curl \"$@\"\n");
  WriteFile(script, "#!/bin/bash\n" + OpenAndAsk(kOrigin, 80, "/script") + "head -c 15 <&3\n");
  std::filesystem::copy_file("/usr/bin/curl", sameName);
  for (const std::string& program : {wrapper, script}) ::chmod(program.c_str(), 0755);
  nf_deleteRules();
  ProgramRule(NF_FILTER_AND_REPORT, wrapper);
  ProgramRule(NF_FILTER_AND_REPORT, script);
  StartKit(TransparentConfig());
  // What the program prints, run with the arguments.
  const auto run = [&](std::vector<std::string> argv) {
    const std::string output = dir_.Path() + "run.out";
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = SpawnProcess(argv, {}, fd);
    ::close(fd);
    EXPECT_EQ(WaitForExit(pid, -1), 0) << argv.front();
    return ReadFile(output);
  };
  const auto curl = [&](const std::string& program, const std::string& target) {
    return run({program, "-q", "-s", "--noproxy", "*", "--max-time", "60", "-o", "-",
                std::string("http://") + kOrigin + target});
  };
  const std::string remote = std::string(kOrigin) + ":80";
  EXPECT_EQ(curl(wrapper, "/wrapped"), origin4_->BodyFor("/wrapped"));
  EXPECT_EQ(ConnectRequestsTo(remote), 1u);
  EXPECT_EQ(curl(sameName, "/same"), origin4_->BodyFor("/same"));
  EXPECT_EQ(ConnectRequestsTo(remote), 1u);
  EXPECT_EQ(run({script}), "HTTP/1.1 200 OK");
  EXPECT_EQ(ConnectRequestsTo(remote), 2u);
}

// A rule without a program on one address (as the local server's) takes that address from every
// program, not every program's every connection: an unlisted program reaches the kit there alone.
TEST_F(TransparentTest, ARuleOfEveryProgramOnOneAddressDivertsThatAddressAlone) {
  const std::string unlisted = dir_.Path() + "bash";
  std::filesystem::copy_file("/usr/bin/bash", unlisted);
  StartKit(TransparentConfig());
  nf_deleteRules();
  ProgramRule(NF_FILTER_AND_REPORT, "/usr/bin/curl");
  NF_RULE_EX server{};
  server.filteringFlag = NF_REPORT;
  server.protocol = NF_IPPROTO_TCP;
  server.direction = NF_DIRECTION_OUT;
  server.ip_family = NF_AF_INET;
  ASSERT_EQ(inet_pton(AF_INET, kPassed, server.remoteIpAddress), 1);
  nf_addRuleEx(&server, 0);
  for (const char* address : {kPassed, kOrigin}) {
    const pid_t client =
        StartBash(unlisted, OpenAndAsk(address, 80, "/unlisted") + "head -c 15 <&3",
                  dir_.Path() + "client.out");
    EXPECT_EQ(WaitForExit(client, -1), 0);
    EXPECT_EQ(ReadFile(dir_.Path() + "client.out"), "HTTP/1.1 200 OK") << address;
  }
  EXPECT_EQ(ConnectRequestsTo(std::string(kPassed) + ":80"), 1u);
  EXPECT_EQ(ConnectRequestsTo(std::string(kOrigin) + ":80"), 0u);
}

// A client that sends its line and closes at once is gone before the kit can name it: the kit
// makes its connection as the socket's user or not at all, so the firewall's rule on that user
// holds, whether the client was diverted or asked the explicit proxy.
class LineSentAndClosedTest : public TransparentTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LineSentAndClosedTest, StaysBehindARuleOnItsUser) {
  const bool diverted = GetParam();
  const TestOrigin mail(kOriginHost, 2525);
  StartKit(TransparentConfig());
  ASSERT_EQ(NetworkNamespace::Run({"nft",
                                   "table inet test_admin { chain out { type filter hook "
                                   "output priority 0; meta skuid 65534 tcp dport 2525 "
                                   "reject; }; }"}),
            0);
  const std::string proxied = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(ProxyPort()) +
                              " || exit 9; printf 'GET http://" + kOrigin +
                              ":2525/line HTTP/1.1\\r\\nHost: o\\r\\n\\r\\n' >&3; ";
  for (int i = 0; i < 20; ++i) {
    const pid_t client =
        StartBash("bash", (diverted ? OpenAndAsk(kOrigin, 2525, "/line") : proxied) + "exec 3>&-",
                  dir_.Path() + "line.out", kAsOtherUser);
    WaitForExit(client, -1);
  }
  const CurlResult root = DirectCurl(dir_, std::string("http://") + kOrigin + ":2525/root");
  EXPECT_EQ(root.Body, mail.BodyFor("/root"));
  for (const OriginRequest& request : mail.Requests()) EXPECT_EQ(request.Target, "/root");
}

INSTANTIATE_TEST_SUITE_P(Clients, LineSentAndClosedTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Diverted" : "ThroughTheExplicitProxy";
                         });

// One user holding more connections than its share of the kit's: its own give way, another
// user's listed and unlisted programs keep working.
TEST_F(TransparentTest, AUserOverItsShareLeavesOtherUsersWorking) {
  const std::string unlisted = dir_.Path() + "bash";
  std::filesystem::copy_file("/usr/bin/bash", unlisted);
  StartKit(TransparentConfig() + R"(, "limits": {"maxConnections": 6, "connectionsPerUser": 3,
                                     "connectionsPerProgram": 3})");
  nf_deleteRules();
  for (const char* program : {"/usr/bin/bash", "/usr/bin/curl"}) {
    ProgramRule(NF_FILTER_AND_REPORT, program);
  }
  const std::string go = dir_.Path() + "go";
  ASSERT_EQ(::mkfifo(go.c_str(), 0666), 0);
  ::chmod(dir_.Path().c_str(), 0711);  // the other user reaches the pipe
  const pid_t holder = StartBash("bash",
                                 std::string("for i in 1 2 3 4 5 6 7 8; do exec {f}<>/dev/tcp/") +
                                     kOrigin + "/80; done; echo held; read -r l <" + go,
                                 dir_.Path() + "holder.out", kAsOtherUser);
  AwaitFile(dir_.Path() + "holder.out");
  const CurlResult listed = DirectCurl(dir_, std::string("http://") + kOrigin + "/listed");
  EXPECT_EQ(listed.Body, origin4_->BodyFor("/listed"));
  const pid_t other = StartBash(unlisted, OpenAndAsk(kPassed, 80, "/unlisted") + "head -c 15 <&3",
                                dir_.Path() + "other.out");
  EXPECT_EQ(WaitForExit(other, -1), 0);
  EXPECT_EQ(ReadFile(dir_.Path() + "other.out"), "HTTP/1.1 200 OK");
  WriteFile(go, "go\n");
  WaitForExit(holder, -1);
}

// The event printer holds the kit, diverting curl alone: a program off the list keeps its network
// while the service is stopped (SIGSTOP standing in for a hang) and after it is killed, its open
// connection too. A table the administrator removed meanwhile is not put back behind their back.
TEST_F(TransparentTest, UnlistedProgramsKeepTheirNetworkWhileTheServiceHangsOrDies) {
  const std::string printed = dir_.Path() + "printer.out";
  const pid_t printer =
      network_->StartPrinter(dir_.Path(), printed, {"--program", "/usr/bin/curl"});
  ASSERT_GT(printer, 0);
  // A program judged before the stop: it holds a connection and makes another during the stop.
  // One that starts during the stop is judged by the kernel all the same: refused directly.
  const std::string during = dir_.Path() + "during";
  const std::string after = dir_.Path() + "after";
  ASSERT_EQ(::mkfifo(during.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(after.c_str(), 0600), 0);
  const std::string held = dir_.Path() + "held.out";
  const pid_t holder = StartBash(
      "bash",
      OpenAndAsk(kOrigin, 80, "/before") + "read -t 60 -r status <&3; echo \"$status\" >" +
          dir_.Path() + "answered; read -r line <" + during + "; " +
          OpenAndAsk(kOrigin, 80, "/during", 4) + "read -t 60 -r status <&4; echo \"$status\" >" +
          dir_.Path() + "answered-during; read -r line <" + after +
          "; printf 'GET /after HTTP/1.1\\r\\nHost: o\\r\\nConnection: close\\r\\n\\r\\n' >&3; "
          "cat <&3",
      held);
  EXPECT_NE(AwaitFile(dir_.Path() + "answered").find("200"), std::string::npos);

  ::kill(printer, SIGSTOP);
  WriteFile(during, "go\n");
  EXPECT_NE(AwaitFile(dir_.Path() + "answered-during").find("200"), std::string::npos);
  const std::string unlisted = dir_.Path() + "bash";
  std::filesystem::copy_file("/usr/bin/bash", unlisted);
  const std::string started = dir_.Path() + "started.out";
  EXPECT_EQ(
      WaitForExit(
          StartBash(unlisted, std::string("exec 3<>/dev/tcp/") + kOrigin + "/81 && echo connected",
                    started),
          -1),
      1);
  EXPECT_NE(ReadFile(started).find("Connection refused"), std::string::npos) << ReadFile(started);
  // Stopped longer than the kit's watch waits between looks, and a few seconds more.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ASSERT_EQ(NetworkNamespace::Run({"nft", "delete table inet veq_veqprinter"}), 0);
  ::kill(printer, SIGCONT);
  ASSERT_TRUE(Eventually([&] { return ReadFile(printed).find("stays off") != std::string::npos; }))
      << ReadFile(printed);
  EXPECT_EQ(NftTables().find("veq_veqprinter"), std::string::npos) << NftTables();

  ::kill(printer, SIGKILL);
  WaitForExit(printer, -1);
  WriteFile(after, "go\n");
  EXPECT_EQ(WaitForExit(holder, -1), 0);
  EXPECT_NE(ReadFile(held).find(origin4_->BodyFor("/after")), std::string::npos) << ReadFile(held);
  EXPECT_EQ(ReadFile(printed).find("tcpConnectRequest"), std::string::npos) << ReadFile(printed);
}

}  // namespace
}  // namespace veq::test
