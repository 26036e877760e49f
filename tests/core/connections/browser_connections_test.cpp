#include "core/connections/browser_connections.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "tests/core/connections/adapter_kit.h"

namespace veq {
namespace {

// The kit's connection list as a test sets it, and the connections closed.
struct Endpoints {
  std::mutex lock;
  std::vector<NF_TCP_ENDPOINT> live;
  std::vector<ENDPOINT_ID> closed;

  static Endpoints& Get() {
    static Endpoints endpoints;
    return endpoints;
  }
};

uint32_t ListEndpoints(NF_TCP_ENDPOINT* out, uint32_t capacity) {
  std::lock_guard guard(Endpoints::Get().lock);
  const auto& live = Endpoints::Get().live;
  for (uint32_t i = 0; i < capacity && i < live.size(); ++i) out[i] = live[i];
  return static_cast<uint32_t>(live.size());
}

NF_STATUS Close(ENDPOINT_ID id) {
  std::lock_guard guard(Endpoints::Get().lock);
  Endpoints::Get().closed.push_back(id);
  return NF_STATUS_SUCCESS;
}

class BrowserConnectionsTest : public ::testing::Test {
 protected:
  BrowserConnectionsTest() {
    TKitFunctions functions = TKitTable::Functions();
    functions.nf_getTcpEndpoints = &ListEndpoints;
    functions.nf_tcpClose = &Close;
    TKitTable::BindNetwork(functions);
    std::lock_guard guard(Endpoints::Get().lock);
    Endpoints::Get().live.clear();
    Endpoints::Get().closed.clear();
  }

  void Add(ENDPOINT_ID id, std::uint32_t processId, std::uint16_t family, std::uint16_t port) {
    const std::vector<std::uint8_t> v4 = {203, 0, 113, 7};
    std::vector<std::uint8_t> v6(16, 0);
    v6[15] = 7;
    NF_TCP_ENDPOINT endpoint{id, test::ConnectionRecord(family, processId, NF_DIRECTION_OUT,
                                                        family == NF_AF_INET ? v4 : v6, 50000,
                                                        family == NF_AF_INET ? v4 : v6, port)};
    std::lock_guard guard(Endpoints::Get().lock);
    Endpoints::Get().live.push_back(endpoint);
  }
  std::vector<ENDPOINT_ID> Closed() {
    std::lock_guard guard(Endpoints::Get().lock);
    return Endpoints::Get().closed;
  }

  test::AdapterKit kit_;
};

TEST_F(BrowserConnectionsTest, ClosesWebConnectionsOfBrowsers) {
  kit_.SetProcess(10, u"/usr/bin/firefox");
  kit_.SetProcess(11, u"/usr/bin/viber");
  kit_.SetProcess(12, u"/usr/bin/curl");
  Add(1, 10, NF_AF_INET, 443);
  Add(2, 10, NF_AF_INET6, 80);
  Add(3, 10, NF_AF_INET, 8080);
  Add(4, 11, NF_AF_INET, 443);
  Add(5, 12, NF_AF_INET, 443);
  Add(6, 99, NF_AF_INET, 443);  // no path
  TBrowserConnections connections;
  connections.TCPCloseAllBrowserConnections();
  connections.Join();
  EXPECT_EQ(Closed(), (std::vector<ENDPOINT_ID>{1, 2}));
}

TEST_F(BrowserConnectionsTest, ClosesConnectionsOfTheGivenPaths) {
  kit_.SetProcess(10, u"/usr/bin/firefox");
  kit_.SetProcess(11, u"/opt/viber/viber");
  kit_.SetProcess(12, u"/usr/bin/curl");
  Add(1, 10, NF_AF_INET, 443);
  Add(2, 11, NF_AF_INET, 443);
  Add(3, 12, NF_AF_INET, 80);
  Add(4, 12, NF_AF_INET6, 443);
  Add(5, 12, NF_AF_INET, 8080);
  TBrowserConnections connections;
  connections.TCPCloseAllBrowserConnectionsByProcesses(
      {"/usr/bin/curl", "/opt/viber/viber", "/USR/BIN/FIREFOX"});
  connections.TCPCloseAllBrowserConnectionsByProcesses({});
  connections.Join();
  EXPECT_EQ(Closed(), (std::vector<ENDPOINT_ID>{3, 4}));
}

TEST_F(BrowserConnectionsTest, NoConnectionsCloseNothing) {
  TBrowserConnections connections;
  connections.TCPCloseAllBrowserConnections();
  connections.Join();
  EXPECT_TRUE(Closed().empty());
}

}  // namespace
}  // namespace veq
