// The relay between a client and its origin: bulk tunnels in both directions with either side
// ending first, a reader that falls behind, and requests sent one after another without waiting
// for their answers (reads that wait for readiness must not miss what came in between); an
// origin that resets after its last bytes; and a read whose completion waits, which holds no room
// meanwhile.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "kit/network/relay_socket.h"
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

// An origin that runs one script per connection, then closes it and calls `closed`.
class ScriptOrigin {
 public:
  explicit ScriptOrigin(
      std::function<void(int fd)> script, std::function<void()> closed = [] {})
      : loop_("relay origin", [script = std::move(script), closed = std::move(closed)](int fd) {
          script(fd);
          ::close(fd);
          closed();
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

// An origin that resets the connection after its last bytes, as a server that closes with bytes
// of the client's unread does: the client still gets every byte it sent, then the end, whether
// the relay learns of the reset as it writes the client's next bytes to the origin or as it reads
// the origin again. The relay reads the origin's bytes only once the origin is gone.
TEST_F(RelayTest, AnOriginThatResetsAfterItsLastBytesStillHasThemAllReachTheClient) {
  const std::string down = Pattern(96 * 1024 + 7, 4);
  for (const bool byWrite : {true, false}) {
    SCOPED_TRACE(byWrite ? "learnt writing" : "learnt reading");
    AddRule(NF_FILTER_AND_REPORT, "127.0.0.1");
    StartKit();
    std::promise<bool> taken;
    std::promise<void> reset;
    ScriptOrigin origin(
        [&](int fd) {
          // The client's word comes once the relay reads no more of the origin's bytes.
          char word[4];
          if (::recv(fd, word, sizeof word, MSG_WAITALL) != sizeof word) return;
          SendAll(fd, down);
          // A reset drops what is still on its way: the relay's socket takes every byte first.
          int unsent = 1;
          for (int i = 0; i < 10000 && unsent > 0; ++i) {
            if (::ioctl(fd, SIOCOUTQ, &unsent) != 0) break;
            if (unsent > 0) ::usleep(1000);
          }
          taken.set_value(unsent == 0);
          const linger abort{1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        },
        [&] { reset.set_value(); });
    RawClient client(ProxyPort());
    const ENDPOINT_ID id = OpenTunnel(client, origin.Port());
    ASSERT_EQ(nf_tcpSetConnectionState(id, NF_READS_SITE_PAUSED), NF_STATUS_SUCCESS);
    client.Send("next");
    ASSERT_TRUE(taken.get_future().get()) << "the relay's socket never took the origin's bytes";
    reset.get_future().wait();
    if (byWrite) {
      const std::size_t sends = recorder_.Count("tcpSend");
      client.Send("more");
      // Written on the connection's own thread as the program takes them, before it resumes.
      ASSERT_TRUE(recorder_.WaitFor([sends](const std::vector<KitEvent>& events) {
        return EventRecorder::CountIn(events, "tcpSend") > sends;
      }));
    }
    ASSERT_EQ(nf_tcpSetConnectionState(id, NF_READS_GO), NF_STATUS_SUCCESS);
    const std::string back = ReceiveAll(client.Fd());
    EXPECT_EQ(back.size(), down.size());
    EXPECT_TRUE(back == down) << "the bytes to the client came changed";
    EXPECT_TRUE(client.WaitForClose()) << "the origin's end never reached the client";
    StopKit();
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

// A relay read whose completion waits in a queue (tried as it starts, or told to only wait)
// holds no buffer room while it waits: it only learns that the socket has bytes or its end, and
// ReadNow then takes them. A read run by the reactor at readiness takes them itself.
TEST(RelaySocketTest, AReadWhoseCompletionWaitsHoldsNoRoom) {
  namespace asio = boost::asio;
  using tcp = asio::ip::tcp;
  struct TCase {
    const char* name;
    bool bytesFirst;  // the bytes (or end) are there before the read starts
    bool end;         // the peer sends its end, not bytes
    bool waitOnly;
    bool roomHeld;     // the buffer holds its room as the read starts
    bool readsItself;  // the read itself brought the bytes
  };
  const TCase cases[] = {
      {"bytes there as it starts", true, false, false, false, false},
      {"the end there as it starts", true, true, false, false, false},
      {"bytes come while it waits, told to only wait", false, false, true, false, false},
      {"the end comes while it waits, told to only wait", false, true, true, false, false},
      {"bytes come while it waits", false, false, false, false, true},
      {"bytes there as it starts, its room held", true, false, false, true, true},
      {"bytes come while it waits, told to only wait, its room held", false, false, true, true,
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket peer(io);
    peer.connect(acceptor.local_endpoint());
    tcp::socket accepted = acceptor.accept();
    kit::TRelaySocket socket(io, tcp::v4(), accepted.release());
    const std::string bytes = Pattern(5000, 7);
    const auto send = [&] {
      if (c.end) {
        peer.shutdown(tcp::socket::shutdown_send);
      } else {
        asio::write(peer, asio::buffer(bytes));
      }
    };

    kit::TRelayBuffer buffer(32 * 1024);
    if (c.roomHeld) buffer.Room();
    std::optional<std::size_t> count;
    bool roomWhileWaiting = true;
    kit::TRelayRead read([&](const boost::system::error_code& error, std::size_t n) {
      EXPECT_FALSE(error) << error.message();
      count = n;
      roomWhileWaiting = buffer.data() != nullptr;
    });
    if (c.bytesFirst) {
      send();
      ::usleep(20000);  // loopback delivers at once; this leaves a margin
    }
    socket.Read(read, buffer, nullptr, c.waitOnly);
    if (!c.bytesFirst) {
      io.poll();
      EXPECT_FALSE(count) << "completed before anything came";
      send();
    }
    for (int i = 0; i < 200 && !count; ++i) io.run_one_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(count);
    if (c.readsItself) {
      EXPECT_TRUE(roomWhileWaiting);
      EXPECT_EQ(std::string(buffer.data(), *count), bytes);
      continue;
    }
    EXPECT_FALSE(roomWhileWaiting);
    EXPECT_EQ(*count, 0u);
    boost::system::error_code error;
    std::size_t n = 0;
    ASSERT_TRUE(socket.ReadNow(buffer, error, n));
    if (c.end) {
      EXPECT_EQ(error, asio::error::eof);
    } else {
      EXPECT_FALSE(error) << error.message();
      EXPECT_EQ(std::string(buffer.data(), n), bytes);
    }
  }
}

}  // namespace
}  // namespace veq::test
