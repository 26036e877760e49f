// The ends of a loopback connection and whose socket is at the other one, over IPv4 and IPv6 (the
// kernel's tables spell the addresses of each family their own way).

#include "core/local_proxy/loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace veq {
namespace {

// Connects a client socket to a listener on `loopback` and returns the accepted end (or -1);
// `client` gets the connecting end.
int AcceptedPeer(int family, int& client) {
  sockaddr_storage address{};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    size = sizeof v6;
  }
  const int listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  client = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int accepted = -1;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
      connect(client, reinterpret_cast<sockaddr*>(&address), size) == 0) {
    accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  close(listener);
  return accepted;
}

std::uint16_t PortOf(const sockaddr_storage& end) {
  return ntohs(end.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(end).sin_port
                                        : reinterpret_cast<const sockaddr_in6&>(end).sin6_port);
}

TEST(LoopbackPeerTest, BothEndsAndThePeersUserOverBothFamilies) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    int client = -1;
    const int accepted = AcceptedPeer(family, client);
    if (accepted < 0 && family == AF_INET6) {
      close(client);
      GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_GE(accepted, 0);
    const std::optional<TLoopbackEnds> ends = LoopbackEnds(accepted);
    ASSERT_TRUE(ends);
    const char* loopback = family == AF_INET ? "127.0.0.1" : "::1";
    EXPECT_EQ(ends->PeerAddress, loopback);
    EXPECT_EQ(ends->LocalAddress, loopback);
    sockaddr_storage end{};
    socklen_t size = sizeof end;
    ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&end), &size), 0);
    EXPECT_EQ(ends->PeerPort, PortOf(end));
    size = sizeof end;
    ASSERT_EQ(getsockname(accepted, reinterpret_cast<sockaddr*>(&end), &size), 0);
    EXPECT_EQ(ends->LocalPort, PortOf(end));
    EXPECT_EQ(LoopbackPeerUser(*ends), geteuid());
    const std::optional<TLoopbackEnds> other = LoopbackEnds(client);
    ASSERT_TRUE(other) << "either end";
    EXPECT_EQ(LoopbackPeerUser(*other), geteuid());
    close(client);
    close(accepted);
  }
}

// The peer's user is the one its socket was made as, whoever holds it now.
TEST(LoopbackPeerTest, ThePeersUserIsItsSocketsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a socket as another user";
  constexpr uid_t kNobody = 65534;
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(1);
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) _exit(2);
    (void)!write(ready[1], "x", 1);
    char byte;
    (void)!read(done[0], &byte, 1);  // holds the socket until the parent has looked
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  const std::optional<TLoopbackEnds> ends = LoopbackEnds(accepted);
  const std::optional<uid_t> user = ends ? LoopbackPeerUser(*ends) : std::nullopt;
  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(ends);
  EXPECT_EQ(user, kNobody);
  for (const int fd : {accepted, listener, ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST(LoopbackPeerTest, ASocketThatIsNotConnectedHasNoEnds) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(LoopbackEnds(fd), std::nullopt);
  close(fd);
}

TEST(LoopbackPeerTest, EndsNoTableListsHaveNoUser) {
  EXPECT_EQ(LoopbackPeerUser({"127.0.0.1", 1, "127.0.0.1", 1}), std::nullopt);
  EXPECT_EQ(LoopbackPeerUser({"not an address", 1, "127.0.0.1", 1}), std::nullopt);
}

}  // namespace
}  // namespace veq
