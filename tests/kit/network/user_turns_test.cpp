// Users take turns on a worker: one user's many busy connections do not make another user's
// connection wait behind all their work. Real users: the flood runs as nobody in a child, the
// connection that must not wait is the test's own (root); one worker serves both.

#include "kit/network/user_turns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/network/kit_fixture.h"
#include "tests/support/loopback_accept_loop.h"

namespace veq::test {
namespace {

constexpr uid_t kFloodUser = 65534;

class UserTurnsTest : public KitTest {
 protected:
  std::string Connect() const {
    return "CONNECT 127.0.0.1:" + std::to_string(origin_.Port()) + " HTTP/1.1\r\n\r\n";
  }
  std::string Get(const std::string& target) const {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin_.Port()) +
           "\r\n\r\n";
  }

  void TearDown() override {
    StopFlood();
    victim_.reset();
    KitTest::TearDown();
  }

  // The kit on one worker, the victim's tunnel through it to `port` (connected before any other)
  // and the flood piled up beside it; false when either did not start.
  bool StartBesideFlood(std::uint16_t port) {
    StartKit(R"("workers": 1)");
    victim_.emplace(ProxyPort());
    const std::optional<ENDPOINT_ID> id = OpenVictim(port);
    if (!id) return false;
    victimId_ = *id;
    return PiledUpFlood();
  }

  static std::size_t FloodAnswers(const std::vector<KitEvent>& events, ENDPOINT_ID victimId) {
    std::size_t count = 0;
    for (const KitEvent& event : events)
      count += event.Name == "tcpReceive" && event.Id != victimId;
    return count;
  }

  // The flood: each of its answers costs the worker 2 ms (a hook may add to that for the victim).
  void SlowFlood(std::function<void()> victimHook = {}) {
    recorder_.SetReceiveHook([victimId = victimId_, victimHook](ENDPOINT_ID id) {
      if (id != victimId) return std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (victimHook) victimHook();
    });
  }

  // Its hook off and its child ended; nothing when none runs.
  void StopFlood() {
    recorder_.SetReceiveHook(nullptr);
    if (flood_ <= 0) return;
    ::kill(flood_, SIGKILL);
    ::waitpid(flood_, nullptr, 0);
    flood_ = -1;
  }

  std::optional<RawClient> victim_;
  ENDPOINT_ID victimId_ = 0;
  pid_t flood_ = -1;

  // A child running as nobody: `connections` tunnels through the proxy, then a request on each in
  // turn, round after round, until it is killed.
  pid_t StartFlood(int connections) {
    const std::string request = Get("/flood");
    const std::string connect = Connect();
    sockaddr_in proxy{};
    proxy.sin_family = AF_INET;
    proxy.sin_port = htons(ProxyPort());
    proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const pid_t child = ::fork();
    if (child != 0) return child;
    // System calls alone after the fork.
    if (::setgid(kFloodUser) != 0 || ::setuid(kFloodUser) != 0) ::_exit(2);
    int fds[256];
    for (int i = 0; i < connections && i < 256; ++i) {
      fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fds[i] < 0 ||
          ::connect(fds[i], reinterpret_cast<const sockaddr*>(&proxy), sizeof(proxy)) != 0) {
        ::_exit(3);
      }
      (void)!::send(fds[i], connect.data(), connect.size(), MSG_NOSIGNAL);
      char head[64];  // the proxy's answer to the CONNECT
      (void)!::recv(fds[i], head, sizeof(head), 0);
    }
    for (;;) {
      for (int i = 0; i < connections && i < 256; ++i) {
        (void)!::send(fds[i], request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      const timespec pause{0, 1000000};
      ::nanosleep(&pause, nullptr);
    }
  }

 private:
  // The victim's tunnel; the kit's id of it, none when it did not connect.
  std::optional<ENDPOINT_ID> OpenVictim(std::uint16_t port) {
    victim_->Send("CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n\r\n");
    const std::string head = victim_->ReadHead();
    EXPECT_EQ(head, "HTTP/1.1 200 Connection established\r\n\r\n");
    const bool connected = recorder_.WaitFor([](const std::vector<KitEvent>& events) {
      return EventRecorder::CountIn(events, "tcpConnected") == 1;
    });
    EXPECT_TRUE(connected);
    if (head != "HTTP/1.1 200 Connection established\r\n\r\n" || !connected) return {};
    return recorder_.Events().back().Id;
  }

  // A flood of 100 connections beside the victim, once its work has piled up (its connections
  // have requests waiting at every moment); false when it did not start or pile up.
  bool PiledUpFlood() {
    SlowFlood();
    flood_ = StartFlood(100);
    EXPECT_GT(flood_, 0);
    if (flood_ <= 0) return false;
    const bool piledUp =
        recorder_.WaitFor([victimId = victimId_](const std::vector<KitEvent>& events) {
          return FloodAnswers(events, victimId) >= 300;
        });
    EXPECT_TRUE(piledUp);
    return piledUp;
  }
};

TEST_F(UserTurnsTest, AnotherUsersBusyConnectionsDoNotMakeAConnectionWaitForAllTheirWork) {
  if (::geteuid() != 0) GTEST_SKIP() << "the flood runs as another user";
  // The victim's origin notes how far the kit's events had come when it answered: the time it
  // takes to answer, which a loaded machine stretches, is not the kit's.
  std::atomic<std::size_t> answeredAt = 0;
  LoopbackAcceptLoop origin("victim origin", [this, &answeredAt](int fd) {
    std::string request;
    char piece[512];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, piece, sizeof(piece), 0);
      if (n <= 0) break;
      request.append(piece, static_cast<std::size_t>(n));
    }
    answeredAt = recorder_.Events().size();
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(fd);
  });
  ASSERT_TRUE(StartBesideFlood(origin.Port()));
  const std::size_t sent = recorder_.Events().size();
  victim_->Send(Get("/victim"));
  const std::string answer = victim_->ReadHead();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;

  // While the victim's request waited to be read and its answer to be handed on, the worker ran
  // at most the few of the flood's answers already in hand, not the hundreds queued before them
  // (8-10 when the flood's completions ran at once whenever no work of the victim's waited in
  // the turns). Mostly none; now and then up to 6, when the worker learnt of the victim's bytes
  // only after a few of the flood's.
  const std::vector<KitEvent> events = recorder_.Events();
  const auto floodAnswersUntil = [&](std::size_t from, const char* name) {
    std::size_t count = 0;
    for (std::size_t i = from; i < events.size(); ++i) {
      if (events[i].Id == victimId_ && events[i].Name == name) return std::optional(count);
      count += events[i].Name == "tcpReceive";
    }
    return std::optional<std::size_t>();
  };
  const std::optional<std::size_t> beforeRequest = floodAnswersUntil(sent, "tcpSend");
  const std::optional<std::size_t> beforeAnswer = floodAnswersUntil(answeredAt, "tcpReceive");
  ASSERT_TRUE(beforeRequest && beforeAnswer);
  EXPECT_LT(*beforeRequest + *beforeAnswer, 8u) << "the flood's answers run before the victim's";
}

// One user's hundred connections spread over half the kit's workers at most, and another user's
// connection made beside them goes to a worker none of them is on: no work of theirs ever runs
// before its own.
TEST_F(UserTurnsTest, AnotherUsersConnectionGetsAWorkerNoneOfTheFloodsIsOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "the flood runs as another user";
  LoopbackAcceptLoop origin("victim origin", [](int fd) {
    char piece[512];
    (void)!::recv(fd, piece, sizeof(piece), 0);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(fd);
  });
  StartKit(R"("workers": 4)");
  // Each connection's worker, by its answers; the kit's hook may outlive the test's body.
  struct TSeen {
    std::mutex lock;
    std::map<ENDPOINT_ID, std::thread::id> threads;
  };
  const auto seen = std::make_shared<TSeen>();
  recorder_.SetReceiveHook([seen](ENDPOINT_ID id) {
    const std::lock_guard guard(seen->lock);
    seen->threads[id] = std::this_thread::get_id();
  });
  const auto threads = [seen] {
    const std::lock_guard guard(seen->lock);
    return seen->threads;
  };
  flood_ = StartFlood(100);
  ASSERT_GT(flood_, 0);
  ASSERT_TRUE(recorder_.WaitFor(
      [&threads](const std::vector<KitEvent>&) { return threads().size() == 100; }));
  std::set<std::thread::id> floods;
  for (const auto& [id, thread] : threads()) floods.insert(thread);
  EXPECT_LE(floods.size(), 2u) << "one user's connections on more than half the workers";

  RawClient victim(ProxyPort());
  victim.Send("CONNECT 127.0.0.1:" + std::to_string(origin.Port()) + " HTTP/1.1\r\n\r\n");
  ASSERT_EQ(victim.ReadHead(), "HTTP/1.1 200 Connection established\r\n\r\n");
  victim.Send(Get("/victim"));
  EXPECT_TRUE(victim.ReadHead().starts_with("HTTP/1.1 200 OK"));
  const std::map<ENDPOINT_ID, std::thread::id> all = threads();
  ASSERT_EQ(all.size(), 101u);
  const std::thread::id victims = std::prev(all.end())->second;  // the newest id
  EXPECT_FALSE(floods.contains(victims)) << "the victim shares a worker with the flood";
}

// A connection beside another user's busy connections reads on within its turn while what it
// reads goes on at once: its megabyte takes a few turns, not one for each read's 32 KiB.
TEST_F(UserTurnsTest, AConnectionBesideAnotherUsersBusyConnectionsReadsOnWithinItsTurn) {
  if (::geteuid() != 0) GTEST_SKIP() << "the flood runs as another user";
  constexpr std::size_t kBulk = 1 << 20;
  // Sends its megabyte once the client says so.
  LoopbackAcceptLoop bulk("bulk origin", [](int fd) {
    char go = 0;
    if (::recv(fd, &go, 1, 0) == 1) {
      const std::string bytes(kBulk, 'b');
      for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
  });
  ASSERT_TRUE(StartBesideFlood(bulk.Port()));
  const std::size_t sent = recorder_.Events().size();
  victim_->Send("g");
  std::size_t got = 0;
  while (got < kBulk) {
    const std::string piece = victim_->ReadSome();
    if (piece.empty()) break;
    got += piece.size();
  }
  EXPECT_EQ(got, kBulk);

  // The flood's answers the worker ran between the victim's first read and its last: one turn
  // each of the victim's pieces of work (38 when each read was one). Mostly none; up to 19 when
  // the machine is busy and the origin cannot keep the victim's socket full, which ends a piece
  // of work early.
  const std::vector<KitEvent> events = recorder_.Events();
  std::size_t first = events.size();
  std::size_t last = 0;
  for (std::size_t i = sent; i < events.size(); ++i) {
    if (events[i].Id != victimId_ || events[i].Name != "tcpReceive") continue;
    first = std::min(first, i);
    last = i;
  }
  ASSERT_LT(first, last);
  std::size_t between = 0;
  for (std::size_t i = first; i < last; ++i) {
    between += events[i].Id != victimId_ && events[i].Name == "tcpReceive";
  }
  EXPECT_LT(between, 24u) << "each of the victim's reads waited for a turn";
}

// A piece of work that reads on to its side's end leaves the other side reading: the program
// resumed the connection's reads while it took the first bytes (the other side's read, paused,
// could not start then), and the piece must start it once it is over, end or not.
TEST_F(UserTurnsTest, ReadingOnToOneSidesEndLeavesTheOtherSideReading) {
  if (::geteuid() != 0) GTEST_SKIP() << "the flood runs as another user";
  // Three full reads and its end, once the client's "x" came; then what the client sends after.
  std::promise<std::string> after;
  LoopbackAcceptLoop origin("ending origin", [&after](int fd) {
    char byte = 0;
    if (::recv(fd, &byte, 1, 0) != 1) return ::close(fd), void();
    const std::string bytes(3 * 32 * 1024, 'e');
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    const timeval guard{30, 0};  // a fault, not a timing
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    std::string got;
    char piece[64];
    const ssize_t n = ::recv(fd, piece, sizeof(piece), 0);
    if (n > 0) got.assign(piece, static_cast<std::size_t>(n));
    after.set_value(got);
    ::close(fd);
  });
  ASSERT_TRUE(StartBesideFlood(origin.Port()));
  // The client's side pauses once its read takes the "x"; the program resumes both sides as it
  // takes the origin's first bytes.
  const auto resumed = std::make_shared<std::atomic<bool>>(false);
  SlowFlood([id = victimId_, resumed] {
    if (!resumed->exchange(true)) nf_tcpSetConnectionState(id, NF_READS_GO);
  });
  ASSERT_EQ(nf_tcpSetConnectionState(victimId_, NF_READS_PAUSED), NF_STATUS_SUCCESS);
  victim_->Send("x");
  std::size_t got = 0;
  while (got < 3 * 32 * 1024) {
    const std::string piece = victim_->ReadSome();
    if (piece.empty()) break;
    got += piece.size();
  }
  EXPECT_EQ(got, 3u * 32 * 1024);
  EXPECT_TRUE(*resumed);
  victim_->Send("y");
  std::future<std::string> sent = after.get_future();
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(40)), std::future_status::ready);
  EXPECT_EQ(sent.get(), "y") << "the client's side never read again";
}

// The turns themselves: the oldest work of each user in turn, and work that throws leaves the
// rest its turns.
TEST(UserTurns, EachUserHasATurnInTurnAndAThrowLosesNoWork) {
  boost::asio::io_context io;
  kit::TUserTurns turns(io);
  std::string ran;
  for (const char* name : {"a1", "a2", "a3"}) turns.Add(1, [&ran, name] { ran += name; });
  turns.Add(2, [&ran] { ran += "b1"; });
  turns.Add(2, [] { throw std::runtime_error("thrown"); });
  turns.Add(2, [&ran] { ran += "b3"; });
  EXPECT_THROW(io.run(), std::runtime_error);
  io.restart();
  io.run();
  EXPECT_EQ(ran, "a1b1a2a3b3");
}

// Work runs at once only while the worker holds connections of one user alone: with another
// user's there, a completion run at once would go ahead of theirs still in the context's queue.
TEST(UserTurns, WorkRunsAtOnceOnlyWhileOneUsersConnectionsAreHere) {
  boost::asio::io_context io;
  kit::TUserTurns turns(io);
  std::vector<bool> atOnce;
  const auto probe = [&] {
    boost::asio::post(io, [&] { atOnce.push_back(turns.MayRunHere()); });
    io.restart();
    io.run();
  };
  {
    const kit::TUserTurns::TPresence first(turns, 1);
    const kit::TUserTurns::TPresence second(turns, 1);
    probe();
    {
      const kit::TUserTurns::TPresence other(turns, 2);
      probe();
    }
    probe();
  }
  probe();
  EXPECT_EQ(atOnce, (std::vector<bool>{true, false, true, true}));
}

// A connection's share of a turn: none while its user is alone on the worker, else the turn
// split among its user's connections there.
TEST(UserTurns, AConnectionsShareOfATurnIsItsUsersSplitAmongItsConnections) {
  boost::asio::io_context io;
  kit::TUserTurns turns(io);
  const kit::TUserTurns::TPresence first(turns, 1);
  const kit::TUserTurns::TPresence second(turns, 1);
  EXPECT_EQ(first.TurnShare(1000), 0u);
  {
    const kit::TUserTurns::TPresence other(turns, 2);
    EXPECT_EQ(first.TurnShare(1000), 500u);
    EXPECT_EQ(other.TurnShare(1000), 1000u);
  }
  EXPECT_EQ(second.TurnShare(1000), 0u);
}

}  // namespace
}  // namespace veq::test
