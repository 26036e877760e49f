// Whose socket is at the other end of a loopback connection, over IPv4 and IPv6 (the kernel's
// tables spell the addresses of each family their own way), and whether this process holds it.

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

TEST(LoopbackPeerTest, TheOtherEndIsOursOverBothFamilies) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    int client = -1;
    const int accepted = AcceptedPeer(family, client);
    if (accepted < 0 && family == AF_INET6) {
      close(client);
      GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_GE(accepted, 0);
    const std::optional<TLoopbackPeer> peer = LoopbackPeer(accepted);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->Uid, geteuid());
    EXPECT_TRUE(peer->OwnProcess);
    EXPECT_EQ(peer->Address, family == AF_INET ? "127.0.0.1" : "::1");
    sockaddr_storage end{};
    socklen_t size = sizeof end;
    ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&end), &size), 0);
    EXPECT_EQ(peer->Port,
              ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(end).sin_port
                                      : reinterpret_cast<sockaddr_in6&>(end).sin6_port));
    const std::optional<TLoopbackPeer> other = LoopbackPeer(client);
    ASSERT_TRUE(other) << "either end";
    EXPECT_EQ(other->Uid, geteuid());
    close(client);
    close(accepted);
  }
}

// Held by another process of the same user: not this process's own socket.
TEST(LoopbackPeerTest, ASocketAnotherProcessHoldsIsNotOurOwn) {
  int client = -1;
  const int accepted = AcceptedPeer(AF_INET, client);
  ASSERT_GE(accepted, 0);
  int done[2];
  ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte;
    (void)read(done[0], &byte, 1);  // holds the client's end until the parent has looked
    _exit(0);
  }
  close(client);
  const std::optional<TLoopbackPeer> peer = LoopbackPeer(accepted);
  (void)write(done[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->Uid, geteuid());
  EXPECT_FALSE(peer->OwnProcess);
  for (const int fd : {accepted, done[0], done[1]}) close(fd);
}

TEST(LoopbackPeerTest, ASocketThatIsNotConnectedHasNoPeer) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(LoopbackPeer(fd), std::nullopt);
  close(fd);
}

}  // namespace
}  // namespace veq
