#include "tests/kit/network/kit_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "foundation/system/spawn.h"
#include "kit/driver/pseudo_driver.h"
#include "kit/network/network_kit.h"
#include "tests/support/file_io.h"

namespace veq::test {

RawClient::RawClient(std::uint16_t port, const char* sourceAddress) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  const bool bound = sourceAddress == nullptr ||
                     (inet_pton(AF_INET, sourceAddress, &source.sin_addr) == 1 &&
                      ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof(source)) == 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || !bound ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    const std::string why = std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot connect to the proxy: " + why);
  }
  // Every read, the tests' own included, ends in a guard time: a kit that stops answering fails
  // the test instead of hanging it.
  const timeval guard{60, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof(guard));
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

void RawClient::Send(const std::string& bytes) const {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::string RawClient::ReadAll() const {
  std::string all;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd_, buffer, sizeof(buffer), 0)) > 0;) all.append(buffer, n);
  return all;
}

std::string RawClient::ReadSome() const {
  char buffer[16 * 1024];
  const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string RawClient::ReadHead() const {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) {
    head.push_back(c);
  }
  return head;
}

bool RawClient::WaitForClose() const {
  char buffer[4096];
  for (;;) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 60000) != 1) return false;
    const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (n <= 0) return true;
  }
}

bool RawClient::NothingToRead() const {
  pollfd ready{fd_, POLLIN, 0};
  return ::poll(&ready, 1, 0) == 0;
}

void KitTest::SetUp() {
  recorder_.Reset();
  nf_deleteRules();
  AddRule(NF_FILTER_AND_REPORT);
  // Names resolve through the overrides alone: no query leaves the machine.
  kit::TNetworkKit::Instance().Resolver().SetSystemResolver(
      [](const std::string&) { return std::vector<kit::TIpAddress>{}; });
  configVariable_ =
      std::make_unique<ScopedEnv>("TESSALINE_KIT_CONFIG", (dir_.Path() + "kit.json").c_str());
  // The kernel side of the kit follows the test's own cgroup, never the machine's: where none can
  // be made, a folder that is none keeps it off.
  std::string whyNot;
  cgroup_ = TestCgroup::Enter(whyNot);
}

void KitTest::TearDown() {
  StopKit();
  cgroup_.reset();
  nf_deleteRules();
  kit::TNetworkKit::Instance().SetProcessLookup({});
  kit::TNetworkKit::Instance().SetSocketTable({});
  kit::TNetworkKit::Instance().Resolver().SetSystemResolver({});
}

void KitTest::StartKit(const std::string& extraConfig, NF_EventHandler* handler) {
  const std::string state = dir_.Path() + "state";
  WriteFile(dir_.Path() + "kit.json", R"({"listen": ["127.0.0.1"], "port": 0, "portFile": ")" +
                                          dir_.Path() + R"(port", "stateFolder": ")" + state +
                                          R"(", "cgroup": ")" +
                                          (cgroup_ ? cgroup_->Path() : dir_.Path() + "no-cgroup") +
                                          R"(", "allowedUpstreamRanges": )" + upstreamRanges_ +
                                          (extraConfig.empty() ? "" : ", " + extraConfig) + "}");
  ASSERT_EQ(nf_registerDriver(kTestDriver), NF_STATUS_SUCCESS);
  const kit::TPseudoDriver driver(state);
  kit::TDriverRecord record = *driver.Read(kTestDriver);
  record.state = kit::TDriverState::Running;
  ASSERT_TRUE(driver.Write(kTestDriver, record));
  ASSERT_EQ(nf_init(kTestDriver, handler != nullptr ? handler : recorder_.Handler()),
            NF_STATUS_SUCCESS);
  running_ = true;
  proxyPort_ = static_cast<std::uint16_t>(std::stoi(ReadFile(dir_.Path() + "port")));
}

void KitTest::StopKit() {
  if (!running_) return;
  nf_free();
  running_ = false;
}

void KitTest::AddRule(std::uint32_t flag, const char* remoteAddress, std::uint8_t origin) {
  NF_RULE_EX rule{};
  rule.protocol = NF_IPPROTO_TCP;
  rule.direction = NF_DIRECTION_OUT;
  rule.filteringFlag = flag;
  rule.origin = origin;
  if (remoteAddress != nullptr) {
    rule.ip_family = NF_AF_INET;
    inet_pton(AF_INET, remoteAddress, rule.remoteIpAddress);
  }
  nf_addRuleEx(&rule, 1);
}

std::string KitTest::ProxyUrl() const {
  return "http://" + proxyHost_ + ":" + std::to_string(proxyPort_);
}

ENDPOINT_ID KitTest::OpenTunnel(RawClient& client, std::uint16_t port) {
  const std::size_t before = recorder_.Count("tcpConnected");
  client.Send("CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.ReadHead(), "HTTP/1.1 200 Connection established\r\n\r\n");
  EXPECT_TRUE(recorder_.WaitFor([before](const std::vector<KitEvent>& events) {
    return EventRecorder::CountIn(events, "tcpConnected") > before;
  }));
  return recorder_.Events().back().Id;
}

CurlResult KitTest::Curl(const std::vector<std::string>& arguments) const {
  // -q: no .curlrc; --noproxy "": no proxy exceptions from the environment.
  std::vector<std::string> argv = {"curl", "-q",       "-s", "--noproxy",      "",
                                   "-x",   ProxyUrl(), "-w", "\n%{http_code}", "--max-time",
                                   "60"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string outputPath = dir_.Path() + "curl.out";
  const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  CurlResult result;
  result.ProcessId = SpawnProcess(argv, {}, output);
  ::close(output);
  if (result.ProcessId < 0) return result;
  result.ExitCode = WaitForExit(result.ProcessId, -1);
  const std::string text = ReadFile(outputPath);
  const std::size_t lastLine = text.rfind('\n');
  result.Body = lastLine == std::string::npos ? std::string() : text.substr(0, lastLine);
  result.Status = std::atoi(text.c_str() + (lastLine == std::string::npos ? 0 : lastLine + 1));
  return result;
}

}  // namespace veq::test
