// Headless Chromium through the core and the kit's explicit proxy to a site that answers the
// kit's first handshake with a fatal handshake_failure alert and every later one as usual: its
// blocked script never reaches it, neither on the load that failed nor on the next one.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/core_site_test.h"
#include "tests/http/headless_chromium.h"
#include "tests/support/loopback_accept_loop.h"

namespace veq::test {
namespace {

// A front of the site's HTTPS port: the first connection gets the alert for its ClientHello,
// every later one is relayed to the site, each on a thread of its own.
class FirstHandshakeRefused {
 public:
  explicit FirstHandshakeRefused(std::uint16_t sitePort)
      : sitePort_(sitePort),
        loop_(std::make_unique<LoopbackAcceptLoop>("refusing front",
                                                   [this](int fd) { Serve(fd); })) {}
  ~FirstHandshakeRefused() {
    stop_ = true;
    loop_.reset();
    for (std::thread& relay : relays_) relay.join();
  }
  FirstHandshakeRefused(const FirstHandshakeRefused&) = delete;
  FirstHandshakeRefused& operator=(const FirstHandshakeRefused&) = delete;

  std::uint16_t Port() const { return loop_->Port(); }
  bool Refused() const { return refused_; }

 private:
  // On the accept loop's thread.
  void Serve(int client) {
    if (!refused_) {
      refused_ = true;
      char hello[4096];
      pollfd ready{client, POLLIN, 0};
      if (::poll(&ready, 1, 10000) == 1 && ::recv(client, hello, sizeof(hello), 0) > 0) {
        static constexpr char kAlert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
        (void)::send(client, kAlert, sizeof(kAlert), MSG_NOSIGNAL);
      }
      ::close(client);
      return;
    }
    relays_.emplace_back([this, client] { Relay(client); });
  }

  void Relay(int client) {
    const int site = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sitePort_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(site, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      char buffer[16384];
      // Either side's end ends both: TLS needs no half-close here.
      while (!stop_) {
        pollfd fds[2] = {{client, POLLIN, 0}, {site, POLLIN, 0}};
        if (::poll(fds, 2, 100) < 0) break;
        bool ended = false;
        for (int i = 0; i < 2 && !ended; ++i) {
          if (fds[i].revents == 0) continue;
          const ssize_t n = ::recv(fds[i].fd, buffer, sizeof(buffer), 0);
          ended = n <= 0 ||
                  ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n;
        }
        if (ended) break;
      }
    }
    ::close(site);
    ::close(client);
  }

  const std::uint16_t sitePort_;
  std::atomic<bool> refused_ = false;
  std::atomic<bool> stop_ = false;
  std::vector<std::thread> relays_;  // only the accept loop's thread adds to it
  std::unique_ptr<LoopbackAcceptLoop> loop_;
};

class RefusingSite : public CoreSiteTest {};

TEST_F(RefusingSite, ASiteThatFailsTheFirstHandshakeStaysFiltered) {
  const FirstHandshakeRefused front(site_.HttpsPort());
  const std::string url = "https://" + std::string(TestSite::kHost) + ":" +
                          std::to_string(front.Port()) + TestSite::kIndex;
  const std::size_t before = site_.Served().size();
  // The first load meets the refusal; the second is what the kit made of it. Chromium is told
  // to take any certificate, so that a connection passed raw would load the page too.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    const TProcessResult result =
        RunChromium(core_.UserHome(), url,
                    {"--disable-quic", "--dump-dom", "--ignore-certificate-errors"}, core_.Proxy());
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
  }
  EXPECT_TRUE(front.Refused());
  std::vector<std::string> served = site_.Served();
  served.erase(served.begin(), served.begin() + static_cast<std::ptrdiff_t>(before));
  const auto holds = [&](const char* target) {
    return std::find(served.begin(), served.end(), target) != served.end();
  };
  EXPECT_TRUE(holds(TestSite::kIndex)) << "the second load is intercepted and served";
  EXPECT_FALSE(holds(TestSite::kAdScript)) << "the blocked script never reaches the site";
}

}  // namespace
}  // namespace veq::test
