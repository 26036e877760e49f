#include "core/connections/nfsdk_adapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tests/core/connections/adapter_kit.h"

namespace veq {
namespace {

using test::AddedFilter;
using test::ConnectionRecord;

const NF_TCP_CONN_INFO kRecord =
    ConnectionRecord(2, 4242, 2, {10, 0, 0, 2}, 50000, {93, 184, 216, 34}, 443);

struct LogLine {
  int level;
  std::string msg;
  bool operator==(const LogLine&) const = default;
};

// The two data operations answer what the test sets and remember what they were given.
class TestAdapter final : public TNFSDKAdapter {
 public:
  explicit TestAdapter(TTickSource ticks) : TNFSDKAdapter(std::move(ticks)) {
    SetOnLog([this](int level, const std::string& msg) { log.push_back({level, msg}); });
  }
  // The base's destructor logs, after this object's members are gone.
  ~TestAdapter() override { SetOnLog({}); }

  std::vector<LogLine> log;
  bool dataResult = true;
  int partResult = PF_PART_FILTER;
  IConnectionPtr lastConnection;
  ENDPOINT_ID lastId = 0;
  int dataCalls = 0;

 protected:
  bool ProcessDataAvailable(PFObject*, const IConnectionPtr& connection, ENDPOINT_ID id) override {
    Remember(connection, id);
    return dataResult;
  }
  int ProcessPartDataAvailable(PFObject*, const IConnectionPtr& connection,
                               ENDPOINT_ID id) override {
    Remember(connection, id);
    return partResult;
  }

 private:
  void Remember(const IConnectionPtr& connection, ENDPOINT_ID id) {
    lastConnection = connection;
    lastId = id;
    ++dataCalls;
  }
};

class NFSDKAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override { kit_.SetProcess(4242, u"/usr/bin/chromium"); }

  test::AdapterKit kit_;
  std::atomic<std::uint64_t> ticks_ = 5'000'000;
  TestAdapter adapter_{[this] { return ticks_.load(); }};
};

TEST_F(NFSDKAdapterTest, ConnectedTwiceIsOneEntryWithTheFourFilters) {
  adapter_.SetLogThrottleMs(0);
  adapter_.TcpConnected(kRecord, 5);
  adapter_.TcpConnected(kRecord, 5);
  EXPECT_EQ(adapter_.ConnectionCount(), 1);
  EXPECT_TRUE(adapter_.HasConnection(5));
  const std::vector<AddedFilter> once = {
      {5, PF_FILTER_TLS, 0x101A50, 3, 0},
      {5, PF_FILTER_HTTP, 0x40, 3, 0},
      {5, PF_FILTER_HTTP2, 0, 3, 0},
      {5, PF_FILTER_PROXY, 0, 3, 0},
  };
  std::vector<AddedFilter> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(kit_.Filters(), twice);
  EXPECT_EQ(adapter_.log,
            (std::vector<LogLine>{
                {0, "Created new connection: 5"},
                {0, "TCP connected: Connection to 93.184.216.34:443 from process 4242"},
                {0, "TCP connected: Connection to 93.184.216.34:443 from process 4242"},
            }));
}

TEST_F(NFSDKAdapterTest, ConnectRequestsAskTheOwnerAboutAConnectionNotStored) {
  EXPECT_EQ(adapter_.TcpConnectRequest(kRecord, 8), TConnectionDecision::cnFilter);  // no handler

  IConnectionPtr asked;
  adapter_.SetOnFilterConnection(
      [&](TNFSDKAdapter& sender, const IConnectionPtr& connection, TConnectionDecision& decision) {
        EXPECT_EQ(&sender, &adapter_);
        EXPECT_EQ(decision, TConnectionDecision::cnFilter);
        asked = connection;
        decision = TConnectionDecision::cnBypass;
      });
  EXPECT_EQ(adapter_.TcpConnectRequest(kRecord, 8), TConnectionDecision::cnBypass);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->GetEndpointId(), 8u);
  EXPECT_EQ(asked->GetRemoteAddress(), "93.184.216.34");
  EXPECT_EQ(asked->GetAppFilename(), "chromium");
  EXPECT_EQ(adapter_.ConnectionCount(), 0);
  EXPECT_TRUE(kit_.Filters().empty());
}

TEST_F(NFSDKAdapterTest, DisabledItStoresNothingAndPassesEverything) {
  bool asked = false;
  adapter_.SetOnFilterConnection(
      [&](TNFSDKAdapter&, const IConnectionPtr&, TConnectionDecision& decision) {
        asked = true;
        decision = TConnectionDecision::cnBlock;
      });
  adapter_.TcpConnected(kRecord, 5);
  adapter_.SetEnabled(false);
  EXPECT_EQ(adapter_.TcpConnectRequest(kRecord, 6), TConnectionDecision::cnFilter);
  EXPECT_FALSE(asked);
  adapter_.TcpConnected(kRecord, 6);
  EXPECT_FALSE(adapter_.HasConnection(6));
  EXPECT_FALSE(adapter_.DataAvailable(nullptr, 5));  // known, yet not handed on
  EXPECT_EQ(adapter_.DataPartAvailable(nullptr, 5), PF_PART_BYPASS);
  EXPECT_EQ(adapter_.dataCalls, 0);
  adapter_.TcpClosed(kRecord, 5);
  EXPECT_TRUE(adapter_.HasConnection(5));
}

TEST_F(NFSDKAdapterTest, DataGoesToTheConnectionsHandler) {
  adapter_.TcpConnected(kRecord, 5);
  adapter_.dataResult = true;
  EXPECT_TRUE(adapter_.DataAvailable(nullptr, 5));
  EXPECT_EQ(adapter_.lastId, 5u);
  ASSERT_NE(adapter_.lastConnection, nullptr);
  EXPECT_EQ(adapter_.lastConnection->GetEndpointId(), 5u);
  adapter_.partResult = PF_PART_SEND_AND_CONTINUE;
  EXPECT_EQ(adapter_.DataPartAvailable(nullptr, 5), PF_PART_SEND_AND_CONTINUE);
  EXPECT_EQ(adapter_.dataCalls, 2);
}

TEST_F(NFSDKAdapterTest, DataForAnUnknownIdIsLoggedOncePerWindow) {
  const struct {
    std::uint64_t advanceMs;
    std::size_t logged;  // level-1 lines so far
  } steps[] = {{0, 1}, {400, 1}, {599, 1}, {1100, 2}, {999, 2}, {1, 3}};
  for (const auto& step : steps) {
    ticks_ += step.advanceMs;
    SCOPED_TRACE(ticks_.load());
    EXPECT_EQ(adapter_.DataPartAvailable(nullptr, 31), PF_PART_BYPASS);
    EXPECT_EQ(adapter_.log.size(), step.logged);
  }
  EXPECT_EQ(adapter_.log.front(), (LogLine{1, "Data part available for unknown connection: 31"}));
  EXPECT_EQ(adapter_.dataCalls, 0);

  // The levels keep their own windows.
  ticks_ += 1000;
  EXPECT_FALSE(adapter_.DataAvailable(nullptr, 32));
  adapter_.TcpConnected(kRecord, 5);
  EXPECT_EQ(adapter_.log.size(), 5u);
  EXPECT_EQ(adapter_.log[3], (LogLine{1, "Data available for unknown connection: 32"}));
  EXPECT_EQ(adapter_.log[4], (LogLine{0, "Created new connection: 5"}));
}

TEST_F(NFSDKAdapterTest, ClosingAndRemoving) {
  adapter_.SetLogThrottleMs(0);
  adapter_.TcpConnected(kRecord, 5);
  adapter_.TcpConnected(kRecord, 6);
  adapter_.log.clear();
  adapter_.TcpClosed(kRecord, 5);
  adapter_.RemoveConnection(6);
  adapter_.RemoveConnection(6);  // gone: nothing more
  EXPECT_EQ(adapter_.ConnectionCount(), 0);
  EXPECT_EQ(adapter_.log,
            (std::vector<LogLine>{{0, "TCP closed: 5"}, {0, "Removed connection: 6"}}));
}

TEST_F(NFSDKAdapterTest, ACloseThatEmptiesTheTableSaysSoOncePerWindow) {
  int drained = 0;
  adapter_.SetOnDrained([&] {
    EXPECT_EQ(adapter_.ConnectionCount(), 0);
    ++drained;
  });
  const struct {
    std::uint64_t advanceMs;
    bool connect;  // else closes
    ENDPOINT_ID id;
    int drained;  // so far
  } steps[] = {
      {0, true, 1, 0},     {0, true, 2, 0},   {0, false, 1, 0},  // one still open
      {0, false, 2, 1},    {500, true, 3, 1}, {0, false, 3, 1},  // within the window
      {600, true, 4, 1},   {0, false, 4, 2},                     // a window later
      {1000, false, 9, 3},                                       // a connection never stored
  };
  for (const auto& step : steps) {
    ticks_ += step.advanceMs;
    SCOPED_TRACE(testing::Message() << (step.connect ? "connect " : "close ") << step.id);
    if (step.connect) {
      adapter_.TcpConnected(kRecord, step.id);
    } else {
      adapter_.TcpClosed(kRecord, step.id);
    }
    EXPECT_EQ(drained, step.drained);
  }
}

TEST_F(NFSDKAdapterTest, ClearingClosesEveryConnection) {
  adapter_.SetLogThrottleMs(0);
  std::vector<IConnectionPtr> held;
  for (ENDPOINT_ID id : {1, 2, 3}) {
    adapter_.TcpConnected(kRecord, id);
    adapter_.DataAvailable(nullptr, id);
    held.push_back(adapter_.lastConnection);
  }
  adapter_.ClearConnections();
  EXPECT_EQ(adapter_.ConnectionCount(), 0);
  for (const IConnectionPtr& connection : held) {
    EXPECT_EQ(connection->GetState(), TConnectionState::csClosed);
  }
  EXPECT_EQ(adapter_.log.back(), (LogLine{0, "Cleared all connections"}));
}

TEST_F(NFSDKAdapterTest, DestroyingTheAdapterClosesItsConnections) {
  IConnectionPtr held;
  {
    TestAdapter adapter([] { return 1'000'000u; });
    adapter.TcpConnected(kRecord, 9);
    adapter.DataAvailable(nullptr, 9);
    held = adapter.lastConnection;
    adapter.lastConnection.reset();
  }
  EXPECT_EQ(held->GetState(), TConnectionState::csClosed);
}

}  // namespace
}  // namespace veq
