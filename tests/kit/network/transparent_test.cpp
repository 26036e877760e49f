// Transparent mode (transparent_fixture.h): curl without proxy settings is intercepted, pass
// records and the kit's own upstream connections are not, QUIC is refused, the table follows the
// kit's life; and transparent mode where it cannot run.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/system/spawn.h"
#include "kit/driver/pseudo_driver.h"
#include "tests/kit/network/test_origin.h"
#include "tests/kit/network/transparent_fixture.h"
#include "tests/support/await_file.h"
#include "tests/support/file_io.h"
#include "tests/support/network_namespace.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::test {
namespace {

// A UDP socket bound to the address and port.
int UdpSocket(const char* address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  inet_pton(AF_INET, address, &at.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
    ADD_FAILURE() << "udp socket: " << std::strerror(errno);
  }
  return fd;
}

// Whether a datagram that a program (bash, the kit's own process being never diverted) sends to
// the port arrives there.
bool UdpArrives(std::uint16_t port) {
  const int listener = UdpSocket(kOriginHost, port);
  const std::string target = std::string("/dev/udp/") + kOriginHost + "/" + std::to_string(port);
  WaitForExit(SpawnProcess({"bash", "-c", "printf ping >" + target}), -1);
  // Delivered to the machine's own address within the send: it is there now or never.
  char buffer[16];
  const bool arrived = ::recv(listener, buffer, sizeof(buffer), MSG_DONTWAIT) == 4;
  ::close(listener);
  return arrived;
}

TEST_F(TransparentTest, RedirectsTcpButNotPassRecordsNorTheKitsOwnConnections) {
  StartKit(TransparentConfig());
  // Added while the kit runs: the table follows the driver's rules.
  AddRule(NF_PASS, kPassed);
  // Records of the explicit proxy leave redirected connections alone.
  AddRule(NF_BLOCK, nullptr, NF_ORIGIN_EXPLICIT_PROXY);

  const CurlResult v4 = DirectCurl(dir_, std::string("http://") + kOrigin + "/four");
  EXPECT_EQ(v4.ExitCode, 0);
  EXPECT_EQ(v4.Body, origin4_->BodyFor("/four"));
  const CurlResult v6 = DirectCurl(dir_, std::string("http://[") + kOrigin6 + "]/six");
  EXPECT_EQ(v6.ExitCode, 0);
  EXPECT_EQ(v6.Body, origin6_->BodyFor("/six"));
  const CurlResult passed = DirectCurl(dir_, std::string("http://") + kPassed + "/passed");
  EXPECT_EQ(passed.ExitCode, 0);
  EXPECT_EQ(passed.Body, passedOrigin_->BodyFor("/passed"));
  ASSERT_TRUE(recorder_.WaitFor(
      [](const auto& events) { return EventRecorder::CountIn(events, "tcpClosed") >= 2; }));

  // One connect request each, from curl: the kit's upstream connection went straight out.
  std::vector<KitEvent> requests;
  for (const KitEvent& event : recorder_.Events()) {
    if (event.Name == "tcpConnectRequest") requests.push_back(event);
  }
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Remote, std::string(kOrigin) + ":80");
  EXPECT_EQ(requests[0].ProcessId, static_cast<std::uint32_t>(v4.ProcessId));
  EXPECT_EQ(requests[1].Remote, std::string("[") + kOrigin6 + "]:80");
  EXPECT_EQ(requests[1].ProcessId, static_cast<std::uint32_t>(v6.ProcessId));
  EXPECT_EQ(ConnectRequestsTo(std::string(kPassed) + ":80"), 0u);
}

TEST_F(TransparentTest, QuicIsRefusedWhileOnAndTheTableGoesWithTheKit) {
  StartKit(TransparentConfig());
  EXPECT_NE(NftTables().find("table inet veq_veqtest"), std::string::npos);
  EXPECT_FALSE(UdpArrives(443));
  EXPECT_FALSE(UdpArrives(80));
  EXPECT_TRUE(UdpArrives(5353));

  StopKit();
  EXPECT_EQ(NftTables().find("veq_veqtest"), std::string::npos) << NftTables();
  EXPECT_TRUE(UdpArrives(443));
  const CurlResult direct = DirectCurl(dir_, std::string("http://") + kOrigin + "/direct");
  EXPECT_EQ(direct.Body, origin4_->BodyFor("/direct"));
  EXPECT_EQ(recorder_.Count("tcpConnectRequest"), 0u);
}

TEST_F(TransparentTest, SwitchedOffMakesNoTable) {
  StartKit();
  EXPECT_EQ(NftTables().find("veq_"), std::string::npos) << NftTables();
  const CurlResult direct = DirectCurl(dir_, std::string("http://") + kOrigin + "/off");
  EXPECT_EQ(direct.Body, origin4_->BodyFor("/off"));
  EXPECT_TRUE(UdpArrives(443));
  EXPECT_EQ(recorder_.Count("tcpConnectRequest"), 0u);
}

// Where the kernel side cannot be attached (here: no such cgroup), one line says why, no table is
// made and the explicit proxy serves alone, finding its clients' owners in /proc.
TEST_F(TransparentTest, WithoutItsKernelSideTheModeStaysOff) {
  testing::internal::CaptureStderr();
  StartKit(R"("transparent": {"enabled": true, "cgroup": "/nonexistent/veq"})");
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string line = "transparent mode is off: cannot open the cgroup /nonexistent/veq";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find("transparent mode is off", log.find(line) + 1), std::string::npos) << log;
  EXPECT_NE(log.find("connections' owners are looked for in /proc: cannot open the cgroup "
                     "/nonexistent/veq"),
            std::string::npos)
      << log;
  EXPECT_EQ(NftTables().find("veq_"), std::string::npos) << NftTables();
  const CurlResult direct = DirectCurl(dir_, std::string("http://") + kOrigin + "/direct");
  EXPECT_EQ(direct.Body, origin4_->BodyFor("/direct"));
  const CurlResult proxied = Curl({std::string("http://") + kOrigin + "/proxied"});
  EXPECT_EQ(proxied.Body, origin4_->BodyFor("/proxied"));
  EXPECT_EQ(ConnectRequestsTo(std::string(kOrigin) + ":80"), 1u);
}

TEST_F(TransparentTest, ClientOfTheTransparentPortItselfIsClosed) {
  StartKit(TransparentConfig());
  RawClient client(kTransparentPort);
  client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(client.ReadAll(), "");
  EXPECT_EQ(recorder_.Count("tcpConnectRequest"), 0u);
}

// A NAT chain added while the kit runs, at its chain's priority, would map listed programs'
// connections before the kit's chain: the kit puts its table back ahead of it, once, and says so.
TEST_F(TransparentTest, ANatChainAddedAtTheKitsPriorityDoesNotTakeListedPrograms) {
  testing::internal::CaptureStderr();
  StartKit(TransparentConfig());
  // It sends the site's connections to the other origin (the kit's own too, after its chain).
  ASSERT_EQ(NetworkNamespace::Run({"nft", std::string("table inet rival { chain grab { type nat "
                                                      "hook output priority -199; ip daddr ") +
                                              kOrigin + " dnat ip to " + kPassedHost + "; }; }"}),
            0);
  // The kit notices on its own thread: the first tries may still go the other way.
  for (int i = 0; i < 100 && ConnectRequestsTo(std::string(kOrigin) + ":80") == 0; ++i) {
    const CurlResult curl = DirectCurl(dir_, std::string("http://") + kOrigin + "/rival");
    EXPECT_EQ(curl.Body, origin4_->BodyFor("/rival"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  StopKit();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ConnectRequestsTo(std::string(kOrigin) + ":80"), 1u) << log;
  const std::string line = "the NAT chain inet rival grab was added at transparent mode's priority";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
}

TEST_F(TransparentTest, StartThatFailsLeavesNoTable) {
  const std::string state = dir_.Path() + "state";
  WriteFile(dir_.Path() + "kit.json", R"({"listen": ["127.0.0.1"], "port": 0, "portFile": ")" +
                                          dir_.Path() + R"(missing/port", "stateFolder": ")" +
                                          state + R"(", )" + TransparentConfig() + "}");
  ASSERT_EQ(nf_registerDriver(kTestDriver), NF_STATUS_SUCCESS);
  const kit::TPseudoDriver driver(state);
  kit::TDriverRecord record = *driver.Read(kTestDriver);
  record.state = kit::TDriverState::Running;
  ASSERT_TRUE(driver.Write(kTestDriver, record));
  EXPECT_EQ(nf_init(kTestDriver, recorder_.Handler()), NF_STATUS_FAIL);
  EXPECT_EQ(NftTables().find("veq_"), std::string::npos) << NftTables();
  // Nothing of the failed start listens to the rules any more.
  AddRule(NF_PASS, kPassed);
}

// The event printer, killed and started again: its second start replaces the table the first
// left, and the printer's lines show curl and where it was going.
TEST_F(TransparentTest, PrinterShowsTheOriginalDestinationAndReplacesAStaleTable) {
  const pid_t killed = network_->StartPrinter(dir_.Path(), dir_.Path() + "killed.jsonl");
  ASSERT_GT(killed, 0);
  ::kill(killed, SIGKILL);
  WaitForExit(killed, -1);
  EXPECT_NE(NftTables().find("veq_veqprinter"), std::string::npos);

  const std::string output = dir_.Path() + "events.jsonl";
  const pid_t printer = network_->StartPrinter(dir_.Path(), output);
  ASSERT_GT(printer, 0);
  const CurlResult curl = DirectCurl(dir_, std::string("http://") + kOrigin + "/printed");
  EXPECT_EQ(curl.Body, origin4_->BodyFor("/printed"));
  for (int i = 0; i < 3000 && ReadFile(output).find("tcpClosed") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(printer, SIGTERM);
  EXPECT_EQ(WaitForExit(printer, -1), 0);
  EXPECT_EQ(NftTables().find("veq_veqprinter"), std::string::npos) << NftTables();

  std::vector<nlohmann::json> requests;
  std::istringstream lines(ReadFile(output));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("{")) continue;
    const auto event = nlohmann::json::parse(line);
    if (event["event"] == "tcpConnectRequest") requests.push_back(event);
  }
  ASSERT_EQ(requests.size(), 1u) << ReadFile(output);
  EXPECT_EQ(requests[0]["pid"], curl.ProcessId);
  EXPECT_EQ(requests[0]["remote"], std::string(kOrigin) + ":80");
}

// Outside any namespace: the printer without CAP_NET_ADMIN says once why transparent mode is
// off, and its explicit proxy serves.
TEST(TransparentWithoutCapabilityTest, ExplicitProxyServesAndOneLineSaysWhy) {
  std::vector<std::string> command = {VEQ_EVENT_PRINTER};
  if (::geteuid() == 0) {
    if (NetworkNamespace::Run({"setpriv", "--help"}) != 0) GTEST_SKIP() << "needs setpriv as root";
    command.insert(command.begin(), {"setpriv", "--bounding-set=-net_admin", "--inh-caps=-all"});
  }
  TempDir dir;
  TestOrigin origin;
  WriteFile(dir.Path() + "kit.json", R"({"listen": ["127.0.0.1"], "port": 0, "portFile": ")" +
                                         dir.Path() + R"(port", "stateFolder": ")" + dir.Path() +
                                         R"(state", "allowedUpstreamRanges": ["127.0.0.0/8"], )" +
                                         R"("transparent": {"enabled": true, "port": 0}})");
  const std::string output = dir.Path() + "printer.out";
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t printer = -1;
  {
    ScopedEnv config("TESSALINE_KIT_CONFIG", (dir.Path() + "kit.json").c_str());
    printer = SpawnProcess(command, {}, fd);
  }
  ::close(fd);
  ASSERT_GT(printer, 0);
  const std::string port = AwaitFile(dir.Path() + "port");
  const std::string url = "http://127.0.0.1:" + std::to_string(origin.Port()) + "/explicit";
  const std::string bodyPath = dir.Path() + "body";
  const int body = ::open(bodyPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t curl = SpawnProcess({"curl", "-q", "-s", "--noproxy", "", "-x",
                                   "http://127.0.0.1:" + port.substr(0, port.find('\n')), url},
                                  {}, body);
  ::close(body);
  EXPECT_EQ(WaitForExit(curl, -1), 0);
  ::kill(printer, SIGTERM);
  EXPECT_EQ(WaitForExit(printer, -1), 0);
  EXPECT_EQ(ReadFile(bodyPath), origin.BodyFor("/explicit"));
  const std::string printed = ReadFile(output);
  const std::string line = "transparent mode is off: it needs root with CAP_NET_ADMIN";
  const std::size_t first = printed.find(line);
  EXPECT_NE(first, std::string::npos) << printed;
  EXPECT_EQ(printed.find(line, first + 1), std::string::npos) << printed;
}

}  // namespace
}  // namespace veq::test
