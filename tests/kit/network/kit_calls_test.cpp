// The nf_ calls on live endpoints and the calls that need none.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/system/spawn.h"
#include "kit/network/ip_address.h"
#include "tests/kit/network/kit_fixture.h"
#include "tests/support/loopback_accept_loop.h"

namespace veq::test {
namespace {

class KitCallsTest : public KitTest {
 protected:
  // A tunnel to the origin through the proxy, answered 200; its endpoint id.
  ENDPOINT_ID OpenTunnel(RawClient& client) { return KitTest::OpenTunnel(client, origin_.Port()); }

  static std::size_t DataEvents(const std::vector<KitEvent>& events) {
    std::size_t count = 0;
    for (const KitEvent& event : events) {
      count += event.Name == "tcpSend" || event.Name == "tcpReceive";
    }
    return count;
  }

  static std::string Get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: origin\r\nConnection: close\r\n\r\n";
  }
};

TEST_F(KitCallsTest, UnknownEndpointsAreRefusedAndUdpCallsSucceed) {
  StartKit();
  constexpr ENDPOINT_ID kUnknown = 987654321;
  const char byte = 'x';
  EXPECT_NE(nf_tcpPostSend(kUnknown, &byte, 1), NF_STATUS_SUCCESS);
  EXPECT_NE(nf_tcpPostReceive(kUnknown, &byte, 1), NF_STATUS_SUCCESS);
  EXPECT_NE(nf_tcpSetConnectionState(kUnknown, 1), NF_STATUS_SUCCESS);
  EXPECT_NE(nf_tcpDisableFiltering(kUnknown), NF_STATUS_SUCCESS);
  EXPECT_NE(nf_tcpClose(kUnknown), NF_STATUS_SUCCESS);
  EXPECT_EQ(nf_udpPostSend(kUnknown, nullptr, &byte, 1, nullptr), NF_STATUS_SUCCESS);
  EXPECT_EQ(nf_udpPostReceive(kUnknown, nullptr, &byte, 1, nullptr), NF_STATUS_SUCCESS);
  EXPECT_EQ(nf_udpSetConnectionState(kUnknown, 1), NF_STATUS_SUCCESS);
  EXPECT_EQ(nf_setTCPTimeout(0), NF_STATUS_SUCCESS);
}

TEST_F(KitCallsTest, TheListingShowsEachConnectionWithItsOwner) {
  StartKit();
  RawClient first(ProxyPort());
  RawClient second(ProxyPort());
  const ENDPOINT_ID ids[] = {OpenTunnel(first), OpenTunnel(second)};
  EXPECT_EQ(nf_getTcpEndpoints(nullptr, 0), 2u);
  NF_TCP_ENDPOINT listed[1] = {};
  EXPECT_EQ(nf_getTcpEndpoints(listed, 1), 2u);
  EXPECT_TRUE(listed[0].id == ids[0] || listed[0].id == ids[1]);
  EXPECT_EQ(listed[0].info.processId, static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(listed[0].info.direction, NF_DIRECTION_OUT);
}

// A server the kit connected to learns from both ends of its connection that the kit's socket is
// at the other end, and whose application is behind it: the user the kernel gave the
// application's socket. Ends that differ in any part, and the ends once the kit has closed its
// socket, are no socket of the kit's.
TEST_F(KitCallsTest, TheUpstreamSocketsEndsNameTheConnectionsUser) {
  StartKit();
  std::mutex lock;
  std::condition_variable seen;
  std::optional<std::pair<sockaddr_storage, sockaddr_storage>> ends;  // the peer's, the server's
  const LoopbackAcceptLoop server("upstream user", [&](int fd) {
    sockaddr_storage peer{};
    sockaddr_storage local{};
    socklen_t size = sizeof peer;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size);
    size = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    {
      std::lock_guard guard(lock);
      ends = std::pair{peer, local};
    }
    seen.notify_all();
    char byte;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
    ::close(fd);
  });
  std::optional<RawClient> client(std::in_place, ProxyPort());
  client->Send("CONNECT 127.0.0.1:" + std::to_string(server.Port()) + " HTTP/1.1\r\n\r\n");
  ASSERT_EQ(client->ReadHead(), "HTTP/1.1 200 Connection established\r\n\r\n");
  std::unique_lock guard(lock);
  ASSERT_TRUE(seen.wait_for(guard, std::chrono::seconds(30), [&] { return ends.has_value(); }));
  const auto kitEnd = kit::ReadSocketAddress(ends->first);
  const auto serverEnd = kit::ReadSocketAddress(ends->second);
  guard.unlock();
  ASSERT_TRUE(kitEnd && serverEnd);
  const auto ask = [](const std::pair<kit::TIpAddress, std::uint16_t>& local,
                      const std::pair<kit::TIpAddress, std::uint16_t>& remote) {
    std::uint8_t localBlob[NF_MAX_ADDRESS_LENGTH] = {};
    std::uint8_t remoteBlob[NF_MAX_ADDRESS_LENGTH] = {};
    kit::WriteSocketAddress(local.first, local.second, localBlob);
    kit::WriteSocketAddress(remote.first, remote.second, remoteBlob);
    std::uint32_t user = 12345;
    return nf_getTcpUpstreamUser(localBlob, remoteBlob, &user) ? std::optional(user) : std::nullopt;
  };
  EXPECT_EQ(ask(*kitEnd, *serverEnd), static_cast<std::uint32_t>(::getuid()));
  const auto otherPort = [](std::pair<kit::TIpAddress, std::uint16_t> end) {
    end.second ^= 1;
    return end;
  };
  const auto otherAddress = [](std::pair<kit::TIpAddress, std::uint16_t> end) {
    end.first = *kit::TIpAddress::Parse("127.0.0.2");
    return end;
  };
  const struct {
    const char* name;
    std::pair<kit::TIpAddress, std::uint16_t> local;
    std::pair<kit::TIpAddress, std::uint16_t> remote;
  } strangers[] = {
      {"another local port", otherPort(*kitEnd), *serverEnd},
      {"another remote port", *kitEnd, otherPort(*serverEnd)},
      {"another local address", otherAddress(*kitEnd), *serverEnd},
      {"another remote address", *kitEnd, otherAddress(*serverEnd)},
      {"the ends the other way round", *serverEnd, *kitEnd},
  };
  for (const auto& stranger : strangers) {
    EXPECT_EQ(ask(stranger.local, stranger.remote), std::nullopt) << stranger.name;
  }
  std::uint8_t blob[NF_MAX_ADDRESS_LENGTH] = {};
  std::uint32_t user = 0;
  EXPECT_FALSE(nf_getTcpUpstreamUser(nullptr, blob, &user));
  EXPECT_FALSE(nf_getTcpUpstreamUser(blob, nullptr, &user));
  EXPECT_FALSE(nf_getTcpUpstreamUser(blob, blob, nullptr));

  // The kit closes its socket once it sees the client's close.
  client.reset();
  const auto guardEnd = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (ask(*kitEnd, *serverEnd) && std::chrono::steady_clock::now() < guardEnd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ask(*kitEnd, *serverEnd), std::nullopt) << "a closed socket's ends stay the kit's";
}

TEST_F(KitCallsTest, CloseEndsTheConnectionWithAClosedEvent) {
  StartKit();
  RawClient client(ProxyPort());
  const ENDPOINT_ID id = OpenTunnel(client);
  EXPECT_EQ(nf_tcpClose(id), NF_STATUS_SUCCESS);
  EXPECT_EQ(client.ReadAll(), "");
  EXPECT_TRUE(recorder_.WaitFor([id](const std::vector<KitEvent>& events) {
    return !events.empty() && events.back().Name == "tcpClosed" && events.back().Id == id;
  }));
}

TEST_F(KitCallsTest, DisabledFilteringRelaysWithoutDataEvents) {
  StartKit();
  RawClient client(ProxyPort());
  const ENDPOINT_ID id = OpenTunnel(client);
  ASSERT_EQ(nf_tcpDisableFiltering(id), NF_STATUS_SUCCESS);
  client.Send(Get("/plain"));
  EXPECT_TRUE(client.ReadAll().ends_with(origin_.BodyFor("/plain")));
  EXPECT_EQ(DataEvents(recorder_.EventsOf(id)), 0u);
}

TEST_F(KitCallsTest, AResumedConnectionGoesOn) {
  StartKit();
  RawClient client(ProxyPort());
  const ENDPOINT_ID id = OpenTunnel(client);
  ASSERT_EQ(nf_tcpSetConnectionState(id, 1), NF_STATUS_SUCCESS);
  client.Send(Get("/later"));
  ASSERT_EQ(nf_tcpSetConnectionState(id, 0), NF_STATUS_SUCCESS);
  EXPECT_TRUE(client.ReadAll().ends_with(origin_.BodyFor("/later")));
  EXPECT_GT(DataEvents(recorder_.EventsOf(id)), 0u);
}

TEST_F(KitCallsTest, PostedBytesReachTheirSide) {
  // The program may post on its own: here a request the client never sent, and its own bytes
  // towards the client.
  StartKit();
  RawClient client(ProxyPort());
  const ENDPOINT_ID id = OpenTunnel(client);
  const std::string request = Get("/posted");
  ASSERT_EQ(nf_tcpPostReceive(id, "hello ", 6), NF_STATUS_SUCCESS);
  ASSERT_EQ(nf_tcpPostSend(id, request.data(), static_cast<int32_t>(request.size())),
            NF_STATUS_SUCCESS);
  const std::string answer = client.ReadAll();
  EXPECT_TRUE(answer.starts_with("hello HTTP/1.1 200 OK")) << answer;
  EXPECT_TRUE(answer.ends_with(origin_.BodyFor("/posted")));
  EXPECT_EQ(nf_tcpPostSend(id, nullptr, -1), NF_STATUS_INVALID_ARGUMENT);
}

// Posts keep the order they were made in, wherever they come from: here one from another
// thread, made while the connection's own thread is in its data event, before that event relays
// the site's answer (which the connection's thread could otherwise write at once, first).
TEST_F(KitCallsTest, PostsFromAnotherThreadKeepTheirOrder) {
  StartKit();
  RawClient client(ProxyPort());
  OpenTunnel(client);
  std::atomic<bool> first = true;
  recorder_.SetReceiveHook([&first](ENDPOINT_ID receiving) {
    if (!first.exchange(false)) return;
    std::thread([receiving] { nf_tcpPostReceive(receiving, "early ", 6); }).join();
  });
  client.Send(Get("/ordered"));
  const std::string answer = client.ReadAll();
  recorder_.SetReceiveHook(nullptr);
  EXPECT_TRUE(answer.starts_with("early HTTP/1.1 200 OK")) << answer.substr(0, 80);
  EXPECT_TRUE(answer.ends_with(origin_.BodyFor("/ordered")));
}

TEST(ProcessNameTest, ADeletedExecutableKeepsItsPath) {
  TempDir dir;
  const std::string copy = dir.Path() + "sleeper";
  std::filesystem::copy_file("/bin/sleep", copy);
  const pid_t child = SpawnProcess({copy, "60"});
  ASSERT_GT(child, 0);
  // The exe link names the file once the child has replaced its image.
  const std::string link = "/proc/" + std::to_string(child) + "/exe";
  while (std::filesystem::read_symlink(link).string() != copy) ::usleep(1000);
  std::filesystem::remove(copy);
  char16_t buffer[NF_PROCESS_PATH_BUFFER];
  const bool found =
      nf_getProcessNameW(static_cast<uint32_t>(child), buffer, NF_PROCESS_PATH_BUFFER);
  ::kill(child, SIGKILL);
  WaitForExit(child, -1);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::u16string(buffer), std::u16string(copy.begin(), copy.end()));
}

}  // namespace
}  // namespace veq::test
