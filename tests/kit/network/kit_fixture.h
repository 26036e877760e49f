#pragma once
// A running kit for tests: a configuration in a temporary folder (127.0.0.1, port 0, loopback
// upstreams only, a port file, the state folder, the test's own cgroup where root may make one
// and the test is moved into it), the pseudo-driver registered and running, a
// filter-and-report rule for every TCP connection, the event recorder as the program, and no
// name resolution beyond the overrides. Helpers run curl and plain socket clients.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/abi/veqkit.h"
#include "tests/kit/network/event_recorder.h"
#include "tests/kit/network/test_origin.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_cgroup.h"

namespace veq::test {

inline constexpr const char* kTestDriver = "veqtest";

struct CurlResult {
  pid_t ProcessId = -1;
  int ExitCode = -1;
  std::string Body;  // what came before the last line
  int Status = 0;    // the last line: %{http_code}
};

// A blocking loopback client socket, from another loopback address (127.0.0.2) when the test
// names one; its reads give up after a guard time of a minute.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port, const char* sourceAddress = nullptr);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void Send(const std::string& bytes) const;
  // Everything until the other side closes.
  std::string ReadAll() const;
  // What one read gets (empty at the end).
  std::string ReadSome() const;
  // Reads up to and including the blank line after a response head.
  std::string ReadHead() const;
  // Reads until the other side closes; false when it still has not after a generous guard time
  // (a fault, not a timing).
  bool WaitForClose() const;
  // Nothing came to read so far.
  bool NothingToRead() const;
  // For the tests that drive the socket themselves (half-closes, sends that must not wait).
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the kit with the configuration's extra keys (a JSON object's members, or empty);
  // the event recorder gets the events unless another handler is given.
  void StartKit(const std::string& extraConfig = {}, NF_EventHandler* handler = nullptr);
  void StopKit();
  // A rule for every outgoing TCP connection with the flag, at the head of the list.
  static void AddRule(std::uint32_t flag, const char* remoteAddress = nullptr,
                      std::uint8_t origin = NF_ORIGIN_ANY);

  std::uint16_t ProxyPort() const { return proxyPort_; }
  // Whether the test runs in a cgroup of its own, whose connections the kernel notes.
  bool HasOwnCgroup() const { return cgroup_ != nullptr; }
  // "http://<host>:<port>"; the host is 127.0.0.1 unless the test names another.
  std::string ProxyUrl() const;
  void SetProxyHost(std::string host) { proxyHost_ = std::move(host); }
  // A CONNECT tunnel through the proxy to 127.0.0.1:`port`, answered 200; its endpoint id, once
  // the program learnt that it connected.
  ENDPOINT_ID OpenTunnel(RawClient& client, std::uint16_t port);
  // curl -x the proxy with the arguments; the exit code, body and status.
  CurlResult Curl(const std::vector<std::string>& arguments) const;

  TempDir dir_;
  TestOrigin origin_;
  // The configuration's "allowedUpstreamRanges" (a JSON list).
  std::string upstreamRanges_ = R"(["127.0.0.0/8", "::1/128"])";
  EventRecorder& recorder_ = EventRecorder::Instance();

 private:
  std::unique_ptr<ScopedEnv> configVariable_;
  std::unique_ptr<TestCgroup> cgroup_;
  std::uint16_t proxyPort_ = 0;
  std::string proxyHost_ = "127.0.0.1";
  bool running_ = false;
};

}  // namespace veq::test
