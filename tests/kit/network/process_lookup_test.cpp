#include "kit/network/process_lookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace veq::kit {
namespace {

// A connected loopback pair in this process: the client end's inode and address pair.
struct LoopbackPair {
  explicit LoopbackPair(bool v6) {
    const int family = v6 ? AF_INET6 : AF_INET;
    sockaddr_storage address{};
    socklen_t length = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    address.ss_family = static_cast<sa_family_t>(family);
    if (v6) {
      reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr = in6addr_loopback;
    } else {
      reinterpret_cast<sockaddr_in*>(&address)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    listener = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), length);
    server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t size = sizeof(local);
    ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &size);
    size = sizeof(remote);
    ::getpeername(client, reinterpret_cast<sockaddr*>(&remote), &size);
    std::tie(pair.localAddress, pair.localPort) = *ReadSocketAddress(local);
    std::tie(pair.remoteAddress, pair.remotePort) = *ReadSocketAddress(remote);
    struct stat status {};
    ::fstat(client, &status);
    inode = status.st_ino;
  }
  ~LoopbackPair() {
    ::close(server);
    ::close(client);
    ::close(listener);
  }

  int listener = -1;
  int client = -1;
  int server = -1;
  TSocketPair pair;
  std::uint64_t inode = 0;
};

// A child process that connects to a loopback listener of ours and holds the connection until
// it is destroyed; `pair` is the connection as the child sees it.
struct ChildConnection {
  ChildConnection() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int hold[2];
    if (::pipe2(hold, O_CLOEXEC) != 0) return;
    child = ::fork();
    if (child == 0) {
      ::close(hold[1]);
      const int client = ::socket(AF_INET, SOCK_STREAM, 0);
      ::connect(client, reinterpret_cast<sockaddr*>(&address), length);
      char byte;
      (void)!::read(hold[0], &byte, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(hold[0]);
    release = hold[1];
    server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    sockaddr_storage peer{};
    socklen_t size = sizeof(peer);
    ::getpeername(server, reinterpret_cast<sockaddr*>(&peer), &size);
    std::tie(pair.localAddress, pair.localPort) = *ReadSocketAddress(peer);
    pair.remoteAddress = *TIpAddress::Parse("127.0.0.1");
    pair.remotePort = ntohs(address.sin_port);
  }
  ~ChildConnection() {
    ::close(release);
    if (child > 0) ::waitpid(child, nullptr, 0);
    ::close(server);
    ::close(listener);
  }

  int listener = -1;
  int server = -1;
  int release = -1;
  pid_t child = -1;
  TSocketPair pair;
};

// One byte, with room for one descriptor beside it.
struct Message {
  explicit Message(char& byte) : data{&byte, 1} {
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
  }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  iovec data;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
};

// A child that takes descriptors handed to it over a Unix socket and holds them until it is
// destroyed. Made before the sockets it takes, so it holds none of the test's others.
struct Receiver {
  Receiver() {
    int channel[2];
    int hold[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return;
    if (::pipe2(hold, O_CLOEXEC) != 0) return;
    child = ::fork();
    if (child == 0) {
      ::close(channel[0]);
      ::close(hold[1]);
      for (;;) {
        char byte = 0;
        Message message(byte);
        if (::recvmsg(channel[1], &message.header, 0) != 1) break;
        (void)!::write(channel[1], &byte, 1);  // held
      }
      char byte;
      (void)!::read(hold[0], &byte, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(channel[1]);
    ::close(hold[0]);
    sender = channel[0];
    release = hold[1];
  }
  ~Receiver() {
    ::close(sender);
    ::close(release);
    if (child > 0) ::waitpid(child, nullptr, 0);
  }
  // Hands a copy of the descriptor over; true once the child holds it.
  bool Take(int fd) const {
    char byte = 'x';
    Message message(byte);
    cmsghdr* header = CMSG_FIRSTHDR(&message.header);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    return ::sendmsg(sender, &message.header, 0) == 1 && ::read(sender, &byte, 1) == 1;
  }

  pid_t child = -1;
  int sender = -1;
  int release = -1;
};

TEST(ProcessLookupTest, BothSourcesFindTheSocketAndItsOwner) {
  for (const bool v6 : {false, true}) {
    SCOPED_TRACE(v6 ? "IPv6" : "IPv4");
    const LoopbackPair sockets(v6);
    const TSocketEntry entry{sockets.inode, static_cast<std::uint32_t>(::geteuid())};
    EXPECT_EQ(TProcessLookup::SocketFromNetlink(sockets.pair), entry);
    EXPECT_EQ(TProcessLookup::SocketFromTable(sockets.pair), entry);
    TProcessLookup lookup;
    EXPECT_EQ(lookup.ProcessOf(sockets.pair), static_cast<std::uint32_t>(getpid()));
    // The same owner again, now from what the first lookup learnt.
    const LoopbackPair next(v6);
    EXPECT_EQ(lookup.ProcessOf(next.pair), static_cast<std::uint32_t>(getpid()));
  }
}

TEST(ProcessLookupTest, ConnectionsAskingAtOnceAllFindTheirOwner) {
  constexpr int kThreads = 8;
  constexpr int kPairsPerThread = 8;
  std::vector<std::unique_ptr<LoopbackPair>> pairs;
  for (int i = 0; i < kThreads * kPairsPerThread; ++i) {
    pairs.push_back(std::make_unique<LoopbackPair>(i % 2 == 1));
  }
  TProcessLookup lookup;
  std::vector<std::uint32_t> owners(pairs.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < static_cast<int>(pairs.size()); i += kThreads) {
        owners[i] = lookup.ProcessOf(pairs[i]->pair);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(owners[i], static_cast<std::uint32_t>(getpid()));
  }
  // The whole burst at once.
  std::vector<TSocketPair> burst;
  for (const auto& pair : pairs) burst.push_back(pair->pair);
  EXPECT_EQ(TProcessLookup().ProcessesOf(burst),
            std::vector<std::uint32_t>(burst.size(), static_cast<std::uint32_t>(getpid())));
}

TEST(ProcessLookupTest, AnUnknownPairHasNoOwner) {
  TSocketPair unknown;
  unknown.localAddress = *TIpAddress::Parse("127.0.0.1");
  unknown.localPort = 1;
  unknown.remoteAddress = *TIpAddress::Parse("127.0.0.1");
  unknown.remotePort = 1;
  EXPECT_FALSE(TProcessLookup::SocketOf(unknown).has_value());
  TProcessLookup lookup;
  EXPECT_EQ(lookup.ProcessOf(unknown), 0u);
}

TEST(ProcessLookupTest, EachConnectionIsTheProcessThatHoldsIt) {
  TProcessLookup lookup;
  const LoopbackPair own(false);
  EXPECT_EQ(lookup.ProcessOf(own.pair), static_cast<std::uint32_t>(getpid()));
  // We are now a recent owner; a child's connection is still the child's.
  std::uint32_t first = 0;
  {
    const ChildConnection child;
    ASSERT_GT(child.child, 0);
    first = lookup.ProcessOf(child.pair);
    EXPECT_EQ(first, static_cast<std::uint32_t>(child.child));
  }
  // The first child is gone (and was the last owner): the next one is found all the same.
  const ChildConnection next;
  ASSERT_GT(next.child, 0);
  EXPECT_EQ(lookup.ProcessOf(next.pair), static_cast<std::uint32_t>(next.child));
  EXPECT_EQ(lookup.ProcessOf(LoopbackPair(true).pair), static_cast<std::uint32_t>(getpid()));
  // A thread just started makes the connection (its id the newest): the owner is its process.
  std::uint32_t fromThread = 0;
  std::thread([&] {
    const LoopbackPair pair(false);
    fromThread = TProcessLookup().ProcessOf(pair.pair);
  }).join();
  EXPECT_EQ(fromThread, static_cast<std::uint32_t>(getpid()));
}

// A socket seen on the way while another was looked up, then handed to another process: its
// owner is the process that holds it now.
TEST(ProcessLookupTest, ASocketHandedOnIsItsNewHolders) {
  const Receiver receiver;
  ASSERT_GT(receiver.child, 0);
  const LoopbackPair first(false);
  LoopbackPair second(false);
  TProcessLookup lookup;
  ASSERT_EQ(lookup.ProcessOf(first.pair), static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(receiver.Take(second.client));
  ::close(std::exchange(second.client, -1));
  EXPECT_EQ(lookup.ProcessOf(second.pair), static_cast<std::uint32_t>(receiver.child));
}

TEST(ProcessLookupTest, AStartTimeTellsAProcessFromItsSuccessor) {
  const std::optional<std::uint64_t> own = ProcessStartTime(getpid());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(ProcessStartTime(getpid()), own);
  pid_t gone = 0;
  {
    const ChildConnection child;
    ASSERT_GT(child.child, 0);
    gone = child.child;
    const std::optional<std::uint64_t> start = ProcessStartTime(gone);
    ASSERT_TRUE(start.has_value());
    EXPECT_GE(*start, *own);
  }
  EXPECT_FALSE(ProcessStartTime(gone).has_value());
  EXPECT_FALSE(ProcessStartTime(0).has_value());
}

}  // namespace
}  // namespace veq::kit
