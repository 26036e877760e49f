// The driver-kit component end to end: the built kit libraries, the callbacks and a filter
// adapter whose handler blocks "/ads/", with curl and raw sockets through the kit's explicit
// proxy. Origins and the local server's stand-ins listen on loopback only.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/adapters/filter_adapter.h"
#include "core/driver/nfsdk.h"
#include "core/ip_utils.h"
#include "core/serial_task.h"
#include "foundation/filters/maker_settings.h"
#include "foundation/system/spawn.h"
#include "http/html/html_editing.h"
#include "kit/kit_table.h"
#include "platform/peer_policy.h"
#include "tests/core/driver/driver_test_env.h"
#include "tests/kit/network/test_origin.h"
#include "tests/kit/protocol/tls_origin.h"
#include "tests/support/recording_log.h"

namespace veq {
namespace {

using std::chrono::milliseconds;

constexpr const char* kSite = "www.test.example";
constexpr const char* kBlockReason = "blocked by the test";

struct CurlResult {
  int ExitCode = -1;
  std::string Output;
};

// A listener on ::1 that counts the connections it accepts and closes them.
class Ipv6Listener {
 public:
  Ipv6Listener() {
    fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot listen on ::1");
    }
    port_ = ntohs(address.sin6_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd poll{fd_, POLLIN, 0};
        if (::poll(&poll, 1, 50) <= 0) continue;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++accepted_;
        ::close(client);
      }
    });
  }
  ~Ipv6Listener() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t Port() const { return port_; }
  int Accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<int> accepted_ = 0;
  std::thread thread_;
};

class NFSDKInterceptionTest : public ::testing::Test {
 protected:
  NFSDKInterceptionTest()
      : authority_(authorityDir_.Path()),
        env_(test::KitLibraries::Built,
             R"("extraCaFile": ")" + authority_.PemFile() + R"(", "resolverOverrides": {")" +
                 kSite +
                 R"(": ["127.0.0.1"]}, "allowedUpstreamRanges": ["127.0.0.0/8", "::1/128"])") {}

  void SetUp() override {
    adapter_->SetOnFilterRequest(
        [](TNFSDKFilterAdapter& sender, const IHttpTransactionPtr& transaction, TFilterDecision&,
           IBlockResponsePtr& blockResponse, const IFilterContextPtr&, bool) {
          if (transaction->GetURL().find("/ads/") == std::string::npos) return;
          blockResponse = sender.CreateBlockingResponse(*transaction->GetRequest(), kBlockReason,
                                                        403, "text/plain");
        });
    nfsdk_.SetLogger(log_);
    nfsdk_.SetSleep([](milliseconds) {});
    nfsdk_.SetHandler(adapter_);
    nfsdk_.SetFilter({"*/curl"});
    nfsdk_.SetPortV4(plain_.Port());
    nfsdk_.SetPortV4SSL(tls_.Port());
    nfsdk_.SetPortV6(plainV6_.Port());
    nfsdk_.SetPortV6SSL(tlsV6_.Port());
    nfsdk_.SetEnabled(true);
    ASSERT_TRUE(nfsdk_.GetEnabled()) << ::testing::PrintToString(log_->Entries());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!nfsdk_.GetCertificatesInstalled() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    ASSERT_TRUE(nfsdk_.GetCertificatesInstalled());
    proxyPort_ = std::to_string(std::stoi(test::ReadFile(env_.PortFile())));
    WriteRootPem();
  }

  void TearDown() override { nfsdk_.SetEnabled(false); }

  // curl and the kit's root in PEM.
  void WriteRootPem() {
    const std::string der = test::ReadFile(Paths().SSLDir + "Tessaline 4.cer");
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509, decltype(&X509_free)> root(
        d2i_X509(nullptr, &bytes, static_cast<long>(der.size())), X509_free);
    ASSERT_NE(root, nullptr);
    rootPem_ = env_.Dir() + "root.pem";
    FILE* out = std::fopen(rootPem_.c_str(), "w");
    PEM_write_X509(out, root.get());
    std::fclose(out);
  }

  CurlResult Curl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {
        "curl",       "-q", "-s", "--noproxy", "", "-x", "http://127.0.0.1:" + proxyPort_,
        "--max-time", "60"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string outputPath = env_.Dir() + "curl.out";
    const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    CurlResult result;
    const pid_t pid = SpawnProcess(argv, {}, output);
    ::close(output);
    if (pid < 0) return result;
    result.ExitCode = WaitForExit(pid, -1);
    result.Output = test::ReadFile(outputPath);
    return result;
  }

  // The first line of the proxy's answer to a CONNECT from this process.
  std::string ConnectFromOwnProcess(const std::string& target) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(proxyPort_)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return "cannot connect";
    }
    const std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[512];
    pollfd poll{fd, POLLIN, 0};
    while (answer.find("\r\n") == std::string::npos && ::poll(&poll, 1, 30000) > 0) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
  }

  std::string SiteUrl(const std::string& path, std::uint16_t port = 0) const {
    return std::string("https://") + kSite + ":" + std::to_string(port != 0 ? port : site_.Port()) +
           path;
  }

  test::TempDir authorityDir_;
  test::TestAuthority authority_;
  test::DriverTestEnv env_;
  test::TlsOrigin site_{authority_, test::OriginCert::Valid, kSite};
  test::TlsOrigin tls_{authority_, test::OriginCert::Valid, std::string(kSelfHost)};
  test::TestOrigin plain_;
  Ipv6Listener tlsV6_;
  Ipv6Listener plainV6_;
  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();
  std::shared_ptr<TNFSDKFilterAdapter> adapter_ = std::make_shared<TNFSDKFilterAdapter>();
  TSerialTask certificateTask_;
  TNFSDK nfsdk_{certificateTask_};
  std::string proxyPort_;
  std::string rootPem_;
};

TEST_F(NFSDKInterceptionTest, BlocksAdsOverHttpsAndPassesTheRest) {
  const CurlResult blocked =
      Curl({"-i", "--suppress-connect-headers", "--cacert", rootPem_, SiteUrl("/ads/banner.js")});
  EXPECT_EQ(blocked.ExitCode, 0);
  EXPECT_TRUE(blocked.Output.starts_with("HTTP/1.1 403 ")) << blocked.Output;
  EXPECT_TRUE(blocked.Output.ends_with(kBlockReason)) << blocked.Output;

  const CurlResult page = Curl({"--cacert", rootPem_, SiteUrl("/page")});
  EXPECT_EQ(page.ExitCode, 0);
  EXPECT_EQ(page.Output, test::TlsOrigin::Body());
}

// Whether something listens on the loopback port.
bool Listens(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

TEST_F(NFSDKInterceptionTest, BlocksAdsOnTheirHttp2Stream) {
  const std::string htdocs = env_.Dir() + "htdocs";
  test::WriteFile(htdocs + "/page", "served by nghttpd");
  test::WriteOriginFiles(authority_, kSite, env_.Dir() + "site.crt", env_.Dir() + "site.key");
  const std::uint16_t port = TIPUtils::GetAvailablePort(TIPUtils::kFamilyIPv4, IPPROTO_TCP, 20);
  ASSERT_NE(port, 0);
  const pid_t server =
      SpawnProcess({"nghttpd", "-a", "127.0.0.1", "-d", htdocs, std::to_string(port),
                    env_.Dir() + "site.key", env_.Dir() + "site.crt"});
  ASSERT_GT(server, 0);
  for (int attempt = 0; attempt < 500 && !Listens(port); ++attempt) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  const std::vector<std::string> http2 = {"--http2", "--cacert", rootPem_, "-w",
                                          "\n%{http_version} %{http_code}"};
  std::vector<std::string> ads = http2;
  ads.push_back(SiteUrl("/ads/x.js", port));
  std::vector<std::string> page = http2;
  page.push_back(SiteUrl("/page", port));
  const CurlResult blocked = Curl(ads);
  const CurlResult passed = Curl(page);
  ::kill(server, SIGTERM);
  WaitForExit(server, -1);
  EXPECT_EQ(blocked.Output, std::string(kBlockReason) + "\n2 403");
  EXPECT_EQ(passed.Output, "served by nghttpd\n2 200");
}

TEST_F(NFSDKInterceptionTest, SelfHostConnectionsLandOnTheLocalServer) {
  const std::string host(kSelfHost);
  const CurlResult byName = Curl({"-k", "https://" + host + "/"});
  EXPECT_EQ(byName.ExitCode, 0);
  EXPECT_EQ(byName.Output, test::TlsOrigin::Body());
  const CurlResult byAddress = Curl({"-k", "https://192.0.2.1/"});
  EXPECT_EQ(byAddress.Output, test::TlsOrigin::Body());
  const CurlResult plain = Curl({"http://" + host + "/veq.js"});
  EXPECT_EQ(plain.ExitCode, 0);
  EXPECT_EQ(plain.Output, plain_.BodyFor("/veq.js"));

  Curl({"-k", "--max-time", "5", "https://[::ffff:192.0.2.1]/"});
  Curl({"--max-time", "5", "http://[::ffff:192.0.2.1]/"});
  EXPECT_EQ(tlsV6_.Accepted(), 1);
  EXPECT_EQ(plainV6_.Accepted(), 1);
}

TEST_F(NFSDKInterceptionTest, OwnConnectionsAreNeverRedirected) {
  // Not diverted, the self host's address is no loopback upstream: the kit refuses it.
  EXPECT_EQ(ConnectFromOwnProcess("192.0.2.1:443"), "HTTP/1.1 502 Bad Gateway");
}

TEST_F(NFSDKInterceptionTest, ExternalTransportHooksGetTheBytes) {
  std::mutex lock;
  std::string sent;
  nfsdk_.SetExternalTcpCallbacks(
      [&](ENDPOINT_ID id, const char* buffer, int32_t length) {
        {
          std::lock_guard guard(lock);
          sent.append(buffer, static_cast<std::size_t>(length));
        }
        return TKitTable::Functions().nf_tcpPostSend(id, buffer, length);
      },
      [](ENDPOINT_ID id, const char* buffer, int32_t length) {
        return TKitTable::Functions().nf_tcpPostReceive(id, buffer, length);
      },
      [](ENDPOINT_ID id, int32_t suspended) {
        return TKitTable::Functions().nf_tcpSetConnectionState(id, suspended);
      });
  nfsdk_.SetExternalTransportEnabled(true);
  const CurlResult page =
      Curl({"http://" + std::string(kSite) + ":" + std::to_string(plain_.Port()) + "/hooked"});
  EXPECT_EQ(page.Output, plain_.BodyFor("/hooked"));
  std::lock_guard guard(lock);
  EXPECT_NE(sent.find("GET /hooked HTTP/1.1"), std::string::npos) << sent;
}

// A program outside the service's group sends its request through a set-user-id program (a
// root-owned copy of cat named as a filtered program), so the process found behind the
// connection, and there when its page arrives, runs as root: the page is still that user's, and
// that user may not change the settings.
TEST_F(NFSDKInterceptionTest, APageIsItsConnectionsUsersWhateverItsProcessBecame) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the program runs as another user and execs a set-user-id copy";
  }
  constexpr uid_t kNobody = 65534;
  const std::string folder = env_.Dir() + "bin/";
  std::filesystem::create_directories(folder);
  const std::string program = folder + "curl";
  std::filesystem::copy_file("/bin/cat", program);
  ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
  for (std::filesystem::path open = folder; open.string().size() > 1; open = open.parent_path()) {
    const auto permissions = std::filesystem::status(open).permissions();
    if ((permissions & std::filesystem::perms::others_exec) == std::filesystem::perms::none) {
      ::chmod(open.c_str(), 0711);
    }
    if (open == open.parent_path()) break;
  }
  std::promise<std::pair<std::uint32_t, bool>> seen;  // the page's user, its process root's
  std::atomic<pid_t> child = -1;
  std::once_flag once;
  adapter_->SetOnFilterResponse([&](TNFSDKFilterAdapter&, const IHttpTransactionPtr& transaction,
                                    TFilterDecision&, IBlockResponsePtr&, const IFilterContextPtr&,
                                    bool) {
    struct stat process {};
    const std::string folder = "/proc/" + std::to_string(child.load());
    const bool root = ::stat(folder.c_str(), &process) == 0 && process.st_uid == 0;
    std::call_once(once, [&] { seen.set_value({BuildHtmlPageInfo(*transaction).UserId, root}); });
  });
  const test::TestOrigin page;
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  sockaddr_in proxy{};
  proxy.sin_family = AF_INET;
  proxy.sin_port = htons(static_cast<std::uint16_t>(std::stoi(proxyPort_)));
  proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  child = ::fork();
  if (child == 0) {
    // System calls alone after the fork: the request goes out only once cat runs.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&proxy), sizeof proxy) != 0 ||
        ::dup2(fd, 1) != 1 || ::dup2(input[0], 0) != 0) {
      ::_exit(3);
    }
    ::execl(program.c_str(), "curl", static_cast<char*>(nullptr));
    ::_exit(4);
  }
  ASSERT_GT(child.load(), 0);
  ::close(input[0]);
  const std::string target = "127.0.0.1:" + std::to_string(page.Port());
  const std::string request =
      "GET http://" + target + "/page HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
  EXPECT_EQ(::write(input[1], request.data(), request.size()),
            static_cast<ssize_t>(request.size()));
  auto answer = seen.get_future();
  const bool answered = answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  ::close(input[1]);
  ::kill(child, SIGKILL);
  WaitForExit(child, -1);
  ASSERT_TRUE(answered) << "the page never reached the filter";
  const auto [user, rootProcess] = answer.get();
  EXPECT_TRUE(rootProcess) << "the process behind the page runs as root";
  EXPECT_EQ(user, kNobody);
  EXPECT_FALSE(DefaultPeerPolicy()(UserCredentials(user))) << "nobody is not in the group";
}

}  // namespace
}  // namespace veq
