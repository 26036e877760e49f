#include "core/driver/nfsdk_callbacks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/connections/nfsdk_adapter.h"
#include "core/driver/nfsdk.h"
#include "core/serial_task.h"
#include "tests/core/connections/adapter_kit.h"
#include "tests/support/recording_log.h"

namespace veq {
namespace {

// What the routines passed on to the kit.
struct KitCalls {
  std::mutex lock;
  std::vector<std::string> calls;

  static KitCalls& Get() {
    static KitCalls calls;
    return calls;
  }
  static void Add(std::string call) {
    std::lock_guard guard(Get().lock);
    Get().calls.push_back(std::move(call));
  }
  static std::vector<std::string> Take() {
    std::lock_guard guard(Get().lock);
    return std::exchange(Get().calls, {});
  }
};

bool PostObject(ENDPOINT_ID id, PFObject*) {
  KitCalls::Add("pfc_postObject " + std::to_string(id));
  return true;
}
NF_STATUS DisableFiltering(ENDPOINT_ID id) {
  KitCalls::Add("nf_tcpDisableFiltering " + std::to_string(id));
  return NF_STATUS_SUCCESS;
}
NF_STATUS PostSend(ENDPOINT_ID id, const char* buffer, int32_t length) {
  KitCalls::Add("nf_tcpPostSend " + std::to_string(id) + " " + std::string(buffer, length));
  return NF_STATUS_SUCCESS;
}
NF_STATUS PostReceive(ENDPOINT_ID id, const char* buffer, int32_t length) {
  KitCalls::Add("nf_tcpPostReceive " + std::to_string(id) + " " + std::string(buffer, length));
  return NF_STATUS_SUCCESS;
}
bool CanDisable(ENDPOINT_ID) { return true; }

// Decides every connection as told; its data steps throw when told.
class CallbackTestAdapter : public TNFSDKAdapter {
 public:
  explicit CallbackTestAdapter(TConnectionDecision answer) {
    SetOnFilterConnection(
        [answer](TNFSDKAdapter&, const IConnectionPtr&, TConnectionDecision& decision) {
          if (answer == TConnectionDecision::cnFilter) throw std::runtime_error("handler exploded");
          decision = answer;
        });
  }
  bool throwOnData = false;

 protected:
  bool ProcessDataAvailable(PFObject*, const IConnectionPtr&, ENDPOINT_ID) override {
    if (throwOnData) throw std::runtime_error("data exploded");
    return true;
  }
  int ProcessPartDataAvailable(PFObject*, const IConnectionPtr&, ENDPOINT_ID) override {
    if (throwOnData) throw std::runtime_error("part exploded");
    return PF_PART_MORE_DATA;
  }
};

class NFSDKCallbacksTest : public ::testing::Test {
 protected:
  NFSDKCallbacksTest() {
    TKitFunctions functions = TKitTable::Functions();
    functions.pfc_postObject = &PostObject;
    functions.nf_tcpDisableFiltering = &DisableFiltering;
    functions.nf_tcpPostSend = &PostSend;
    functions.nf_tcpPostReceive = &PostReceive;
    functions.pfc_canDisableFiltering = &CanDisable;
    TKitTable::BindNetFilter(functions);
    TKitTable::BindNetwork(functions);
    KitCalls::Take();
    nfsdk_.SetLogger(log_);
    nfsdk_.SetPortV4(8001);
    nfsdk_.SetPortV4SSL(8443);
    nfsdk_.SetPortV6(9001);
    nfsdk_.SetPortV6SSL(9443);
    events_ = TNFSDKCallbacks::EventTable();
  }

  test::AdapterKit kit_;
  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();
  TSerialTask certificateTask_;
  TNFSDK nfsdk_{certificateTask_};
  PFEvents events_{};
};

std::uint16_t Port(const NF_TCP_CONN_INFO& info) {
  return static_cast<std::uint16_t>(info.remoteAddress[NF_SOCKADDR_PORT_OFFSET] << 8 |
                                    info.remoteAddress[NF_SOCKADDR_PORT_OFFSET + 1]);
}

std::vector<std::uint8_t> Address(const NF_TCP_CONN_INFO& info) {
  const int offset =
      info.ip_family == NF_AF_INET ? NF_SOCKADDR_IPV4_OFFSET : NF_SOCKADDR_IPV6_OFFSET;
  const int size = info.ip_family == NF_AF_INET ? 4 : 16;
  return {info.remoteAddress + offset, info.remoteAddress + offset + size};
}

const std::vector<std::uint8_t> kSelfV4 = {192, 0, 2, 1};
const std::vector<std::uint8_t> kSelfV6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1};
const std::vector<std::uint8_t> kLoopV4 = {127, 0, 0, 1};
const std::vector<std::uint8_t> kLoopV6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const std::vector<std::uint8_t> kOtherV4 = {203, 0, 113, 7};

TEST_F(NFSDKCallbacksTest, SelfHostConnectionsGoToTheLocalServer) {
  const std::uint32_t browser = 4242;
  const std::uint32_t own = TNFSDKCallbacks::OwnProcessId();
  const struct {
    const char* name;
    std::uint16_t family;
    std::uint32_t processId;
    std::vector<std::uint8_t> remote;
    std::uint16_t port;
    std::vector<std::uint8_t> wantAddress;
    std::uint16_t wantPort;
    bool redirected;
  } cases[] = {
      {"v4 tls", NF_AF_INET, browser, kSelfV4, 443, kLoopV4, 8443, true},
      {"v4 plain", NF_AF_INET, browser, kSelfV4, 80, kLoopV4, 8001, true},
      {"v4 other port", NF_AF_INET, browser, kSelfV4, 8080, kLoopV4, 8001, true},
      {"v6 tls", NF_AF_INET6, browser, kSelfV6, 443, kLoopV6, 9443, true},
      {"v6 plain", NF_AF_INET6, browser, kSelfV6, 80, kLoopV6, 9001, true},
      {"own process", NF_AF_INET, own, kSelfV4, 443, kSelfV4, 443, false},
      {"other host", NF_AF_INET, browser, kOtherV4, 443, kOtherV4, 443, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NF_TCP_CONN_INFO info =
        test::ConnectionRecord(c.family, c.processId, NF_DIRECTION_OUT,
                               c.remote.size() == 4 ? kLoopV4 : kLoopV6, 50000, c.remote, c.port);
    events_.tcpConnectRequest(7, &info);
    EXPECT_EQ(Address(info), c.wantAddress);
    EXPECT_EQ(Port(info), c.wantPort);
    EXPECT_EQ(info.processId, c.redirected ? own : c.processId);
    EXPECT_EQ(info.filteringFlag,
              c.redirected || c.processId == own ? NF_PASS : NF_FILTER_AND_REPORT);
  }
}

TEST_F(NFSDKCallbacksTest, ConnectDecisionSetsTheFlag) {
  const struct {
    TConnectionDecision answer;
    std::uint32_t flag;
  } cases[] = {
      {TConnectionDecision::cnBlock, NF_BLOCK},
      {TConnectionDecision::cnBypass, NF_PASS},
      {TConnectionDecision::cnFilter, NF_FILTER_AND_REPORT},  // the handler throws
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    nfsdk_.SetHandler(std::make_shared<CallbackTestAdapter>(c.answer));
    NF_TCP_CONN_INFO info =
        test::ConnectionRecord(NF_AF_INET, 4242, NF_DIRECTION_OUT, kLoopV4, 50000, kOtherV4, 443);
    events_.tcpConnectRequest(9, &info);
    EXPECT_EQ(info.filteringFlag, c.flag);
  }
  EXPECT_EQ(log_->Lines(), std::vector<std::string>{"TcpConnectRequest error: handler exploded"});
}

TEST_F(NFSDKCallbacksTest, FailuresAndIncomingConnectionsPassThrough) {
  auto adapter = std::make_shared<CallbackTestAdapter>(TConnectionDecision::cnBypass);
  adapter->throwOnData = true;
  nfsdk_.SetHandler(adapter);
  NF_TCP_CONN_INFO out =
      test::ConnectionRecord(NF_AF_INET, 4242, NF_DIRECTION_OUT, kLoopV4, 50000, kOtherV4, 443);
  NF_TCP_CONN_INFO in = out;
  in.direction = 1;
  events_.tcpConnected(11, &out);
  events_.tcpConnected(12, &in);
  events_.dataAvailable(11, nullptr);
  EXPECT_EQ(events_.dataPartAvailable(11, nullptr), PF_PART_BYPASS);
  EXPECT_EQ(KitCalls::Take(),
            (std::vector<std::string>{"nf_tcpDisableFiltering 12", "pfc_postObject 11"}));
  EXPECT_EQ(log_->Lines(), (std::vector<std::string>{"DataAvailable error: data exploded",
                                                     "DataPartAvailable error: part exploded"}));
}

TEST_F(NFSDKCallbacksTest, WithoutAParentTheKitsDefaultsServe) {
  nfsdk_.SetHandler(std::make_shared<CallbackTestAdapter>(TConnectionDecision::cnBlock));
  TNFSDKCallbacks::Cleanup();
  EXPECT_EQ(TNFSDKCallbacks::InFlight(), 0);
  NF_TCP_CONN_INFO info =
      test::ConnectionRecord(NF_AF_INET, 4242, NF_DIRECTION_OUT, kLoopV4, 50000, kSelfV4, 443);
  const NF_TCP_CONN_INFO before = info;
  events_.tcpConnectRequest(3, &info);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "the record is left as it came";
  events_.tcpConnected(3, &info);
  events_.dataAvailable(3, nullptr);
  EXPECT_EQ(events_.dataPartAvailable(3, nullptr), PF_PART_BYPASS);
  EXPECT_EQ(events_.tcpPostSend(3, "ab", 2), NF_STATUS_SUCCESS);
  EXPECT_EQ(KitCalls::Take(),
            (std::vector<std::string>{"nf_tcpDisableFiltering 3", "pfc_postObject 3",
                                      "nf_tcpPostSend 3 ab", "nf_tcpDisableFiltering 3"}));
  EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(NFSDKCallbacksTest, CleanupWithNothingInFlightReturnsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  TNFSDKCallbacks::Cleanup();
  // Far below the 5 s that a routine in flight would cost.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(TNFSDKCallbacks::EventTable().tcpConnectRequest, nullptr);
}

TEST_F(NFSDKCallbacksTest, ExternalTransportGetsTheBytes) {
  std::vector<std::string> hooked;
  nfsdk_.SetExternalTcpCallbacks(
      [&](ENDPOINT_ID id, const char* buffer, int32_t length) {
        hooked.push_back("send " + std::to_string(id) + " " + std::string(buffer, length));
        return NF_STATUS_SUCCESS;
      },
      [&](ENDPOINT_ID id, const char* buffer, int32_t length) {
        hooked.push_back("receive " + std::to_string(id) + " " + std::string(buffer, length));
        return NF_STATUS_SUCCESS;
      },
      [&](ENDPOINT_ID id, int32_t suspended) {
        hooked.push_back("state " + std::to_string(id) + " " + std::to_string(suspended));
        return NF_STATUS_SUCCESS;
      });
  events_.tcpPostSend(5, "off", 3);
  EXPECT_EQ(hooked.size(), 0u) << "the hooks wait for the switch";
  nfsdk_.SetExternalTransportEnabled(true);
  events_.tcpPostSend(5, "abc", 3);
  events_.tcpPostReceive(5, "xyz", 3);
  events_.tcpSetConnectionState(5, 1);
  EXPECT_EQ(hooked, (std::vector<std::string>{"send 5 abc", "receive 5 xyz", "state 5 1"}));
  EXPECT_EQ(KitCalls::Take(),
            (std::vector<std::string>{"nf_tcpPostSend 5 off", "nf_tcpDisableFiltering 5"}));
}

}  // namespace
}  // namespace veq
