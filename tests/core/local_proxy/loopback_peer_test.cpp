// Whose socket is at the other end of a loopback connection, over IPv4 and IPv6: the kernel's
// tables spell the addresses of each family their own way.

#include "core/local_proxy/loopback_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    EXPECT_EQ(LoopbackPeerUid(accepted), geteuid());
    EXPECT_EQ(LoopbackPeerUid(client), geteuid()) << "either end";
    close(client);
    close(accepted);
  }
}

TEST(LoopbackPeerTest, ASocketThatIsNotConnectedHasNoPeer) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(LoopbackPeerUid(fd), std::nullopt);
  close(fd);
}

}  // namespace
}  // namespace veq
