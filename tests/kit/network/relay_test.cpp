// The relay between a client and its origin: bulk tunnels in both directions with either side
// ending first, a reader that falls behind, and requests sent one after another without waiting
// for their answers (reads that wait for readiness must not miss what came in between).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/kit/network/kit_fixture.h"
#include "tests/support/loopback_accept_loop.h"

namespace veq::test {
namespace {

// Bytes whose every position tells where it belongs: a lost, repeated or moved piece shows.
std::string Pattern(std::size_t size, unsigned salt) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + i / 4093 + salt) & 0xFF);
  }
  return bytes;
}

// Sends everything. `refused` learns how much had gone when the socket first took no more (the
// whole size when it never refused), as soon as it is known.
void SendAll(
    int fd, const std::string& bytes,
    const std::function<void(std::size_t)>& refused = [](std::size_t) {}) {
  std::size_t sent = 0;
  bool told = false;
  while (sent < bytes.size()) {
    const ssize_t n =
        ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!told) refused(sent);
      told = true;
      pollfd writable{fd, POLLOUT, 0};
      ::poll(&writable, 1, -1);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (!told) refused(bytes.size());
}

// Everything until the other side ends its sending, in small reads.
std::string ReceiveAll(int fd) {
  std::string all;
  char piece[4096];
  for (ssize_t n; (n = ::recv(fd, piece, sizeof(piece), 0)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    all.append(piece, static_cast<std::size_t>(n));
  }
  return all;
}

// An origin that runs one script per connection.
class ScriptOrigin {
 public:
  explicit ScriptOrigin(std::function<void(int fd)> script)
      : loop_("relay origin", [script = std::move(script)](int fd) {
          script(fd);
          ::close(fd);
        }) {}
  std::uint16_t Port() const { return loop_.Port(); }

 private:
  LoopbackAcceptLoop loop_;
};

class RelayTest : public KitTest {
 protected:
  // A client through a CONNECT tunnel to `port`.
  std::unique_ptr<RawClient> Tunnel(std::uint16_t port) {
    auto client = std::make_unique<RawClient>(ProxyPort());
    client->Send("CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client->ReadHead(), "HTTP/1.1 200 Connection established\r\n\r\n");
    return client;
  }
};

struct FlagCase {
  const char* name;
  std::uint32_t flag;
};
// Relayed raw (the buffers grow) and as data events.
constexpr FlagCase kFlags[] = {{"raw", NF_PASS}, {"events", NF_FILTER_AND_REPORT}};

// Megabytes each way; whichever side ends first, the other still gets the end after every
// byte, and still sends what it has left.
TEST_F(RelayTest, ABulkTunnelCarriesBothWaysAndPassesOnEitherSidesEnd) {
  const std::string up = Pattern(2 * 1024 * 1024 + 5, 1);
  const std::string down = Pattern(3 * 1024 * 1024 + 11, 2);
  for (const FlagCase& flag : kFlags) {
    for (const bool clientEndsFirst : {true, false}) {
      SCOPED_TRACE(std::string(flag.name) + (clientEndsFirst ? ", client ends" : ", origin ends"));
      AddRule(flag.flag, "127.0.0.1");
      StartKit();
      std::promise<std::string> received;
      ScriptOrigin origin([&](int fd) {
        if (clientEndsFirst) {
          received.set_value(ReceiveAll(fd));
          SendAll(fd, down);
        } else {
          SendAll(fd, down);
          ::shutdown(fd, SHUT_WR);
          received.set_value(ReceiveAll(fd));
        }
      });
      const auto client = Tunnel(origin.Port());
      std::string back;
      if (clientEndsFirst) {
        SendAll(client->Fd(), up);
        ::shutdown(client->Fd(), SHUT_WR);
        back = ReceiveAll(client->Fd());
      } else {
        back = ReceiveAll(client->Fd());
        SendAll(client->Fd(), up);
        ::shutdown(client->Fd(), SHUT_WR);
      }
      const std::string there = received.get_future().get();
      EXPECT_EQ(there.size(), up.size());
      EXPECT_TRUE(there == up) << "the bytes to the origin came changed";
      EXPECT_EQ(back.size(), down.size());
      EXPECT_TRUE(back == down) << "the bytes to the client came changed";
      EXPECT_TRUE(client->WaitForClose());
      StopKit();
    }
  }
}

// A receiver that reads nothing until its sender was made to wait: the relay stops reading
// rather than holding everything, and then every byte arrives once and in order.
TEST_F(RelayTest, AReaderThatFallsBehindHoldsUpItsSenderAndLosesNothing) {
  // More than the sockets' buffers on the way can hold.
  const std::string bytes = Pattern(64 * 1024 * 1024 + 3, 3);
  for (const FlagCase& flag : kFlags) {
    for (const bool towardsClient : {true, false}) {
      SCOPED_TRACE(std::string(flag.name) +
                   (towardsClient ? ", to the client" : ", to the origin"));
      AddRule(flag.flag, "127.0.0.1");
      StartKit();
      std::promise<std::size_t> refusedAt;
      std::promise<std::string> received;
      std::shared_future<std::size_t> senderWaited = refusedAt.get_future().share();
      const auto tell = [&](std::size_t sent) { refusedAt.set_value(sent); };
      ScriptOrigin origin([&](int fd) {
        if (towardsClient) {
          SendAll(fd, bytes, tell);
        } else {
          senderWaited.wait();
          received.set_value(ReceiveAll(fd));
        }
      });
      const auto client = Tunnel(origin.Port());
      std::string got;
      if (towardsClient) {
        senderWaited.wait();
        got = ReceiveAll(client->Fd());
      } else {
        SendAll(client->Fd(), bytes, tell);
        ::shutdown(client->Fd(), SHUT_WR);
        got = received.get_future().get();
      }
      EXPECT_LT(senderWaited.get(), bytes.size()) << "the sender never had to wait";
      EXPECT_EQ(got.size(), bytes.size());
      EXPECT_TRUE(got == bytes) << "the bytes came changed";
      StopKit();
    }
  }
}

// Requests sent one by one without waiting for answers arrive while earlier ones are relayed;
// every one is answered, the last (which closes) too.
TEST_F(RelayTest, RequestsSentWithoutWaitingAreAllAnswered) {
  constexpr int kRequests = 60;
  for (const FlagCase& flag : kFlags) {
    for (const bool tunnel : {true, false}) {
      SCOPED_TRACE(std::string(flag.name) + (tunnel ? ", tunnel" : ", absolute form"));
      AddRule(flag.flag, "127.0.0.1");
      StartKit();
      const std::string authority = "127.0.0.1:" + std::to_string(origin_.Port());
      std::unique_ptr<RawClient> client =
          tunnel ? Tunnel(origin_.Port()) : std::make_unique<RawClient>(ProxyPort());
      std::string expected;
      for (int i = 0; i < kRequests; ++i) {
        const std::string target = "/r" + std::to_string(i);
        const bool last = i + 1 == kRequests;
        client->Send("GET " + (tunnel ? target : "http://" + authority + target) +
                     " HTTP/1.1\r\nHost: " + authority + "\r\n" +
                     (last ? "Connection: close\r\n" : "") + "\r\n");
        expected += origin_.BodyFor(target);
      }
      std::string bodies;
      const std::string answers = client->ReadAll();
      for (std::size_t at = 0; (at = answers.find("\r\n\r\n", at)) != std::string::npos;) {
        at += 4;
        const std::size_t end = answers.find("HTTP/1.1 ", at);
        bodies += answers.substr(at, end == std::string::npos ? std::string::npos : end - at);
      }
      EXPECT_EQ(bodies, expected);
      StopKit();
    }
  }
}

}  // namespace
}  // namespace veq::test
