// The data module against the real service with the test core, on a temporary run and data
// folder: greeting, state, settings both ways, counters, a restarted service and a failed core
// start.

#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/files/paths.h"
#include "gui/data_module.h"
#include "ipc/ipc_wire.h"
#include "tests/gui/fake_main_view.h"
#include "tests/service/service_fixture.h"

namespace veq {
namespace {

class DataModuleServiceTest : public test::ServiceTest {
 protected:
  // The paths follow the run and data folders the fixture put in the environment.
  DataModuleServiceTest() {
    TVEQPath::Initialize();
    module_ = std::make_unique<T_>(DefaultPipePath());
    module_->SetMainView(&view_);
    module_->Start();
  }

  // Connects the module before the test core's start has ended, then lets the start end.
  pid_t StartAndConnect() {
    const pid_t pid = Start();
    EXPECT_TRUE(AwaitServing(pid));
    module_->IPCClient.SetActive(true);
    EXPECT_TRUE(module_->IPCClient.GetIsConnected());
    // The service's own greeting shows that it has taken the client in, so the core's messages
    // reach it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return module_->ServiceInfo().ServiceInitialized; }, 30000));
    OpenGate();
    return pid;
  }

  // Messages the test core received under this name, dropped or not.
  std::size_t Count(const std::string& command, bool dropped = false) const {
    const auto commands = Commands(dropped);
    return std::count_if(commands.begin(), commands.end(),
                         [&](const auto& entry) { return entry.first == command; });
  }
  bool AwaitCount(const std::string& command, std::size_t count) {
    return QTest::qWaitFor([&] { return Count(command) >= count; }, 30000);
  }
  // Has the test core send `command` with `data` to every client.
  void CoreSends(const std::string& command, const std::string& data) {
    module_->IPCClient.SendCommand("FakeSend",
                                   nlohmann::json{{"command", command}, {"data", data}}.dump());
  }
  bool ViewWasAsked(const std::string& call) {
    return QTest::qWaitFor(
        [&] {
          return std::find(view_.calls.begin(), view_.calls.end(), call) != view_.calls.end();
        },
        30000);
  }

  test::FakeMainView view_;
  std::unique_ptr<T_> module_;
};

constexpr const char* kState =
    R"({"enabledFiltersCount":4,"loadedRulesCount":1000,"lastFilterChecked":5,"enabled":true})";
constexpr const char* kDarkTheme = R"({"category":"App","name":"DarkTheme","type":2,"value":true})";

TEST_F(DataModuleServiceTest, GreetingStateSettingsAndCounters) {
  StartAndConnect();
  ASSERT_TRUE(AwaitCount("InitClient", 1));
  EXPECT_TRUE(module_->ServiceInfo().ServiceInitialized);
  EXPECT_FALSE(module_->ServiceInfo().StateReceived);

  CoreSends("StateSetTo", kState);
  ASSERT_TRUE(QTest::qWaitFor([&] { return module_->ServiceInfo().StateReceived; }, 30000));
  EXPECT_EQ(module_->ServiceInfo().State.enabledFiltersCount, 4);
  EXPECT_EQ(module_->ServiceInfo().State.loadedRulesCount, 1000);

  module_->Settings.SetDarkTheme(true);
  ASSERT_TRUE(AwaitCount("SetSetting", 1));
  for (const auto& [command, data] : Commands()) {
    if (command == "SetSetting") {
      EXPECT_EQ(nlohmann::json::parse(data), nlohmann::json::parse(kDarkTheme));
    }
  }
  // The same value pushed back by the service sends nothing.
  CoreSends("SetSetting", kDarkTheme);
  module_->IPCClient.SendCommand("Marker");
  ASSERT_TRUE(AwaitCount("Marker", 1));
  CoreSends("ShowMainForm", "");
  ASSERT_TRUE(ViewWasAsked("ShowMainForm"));
  EXPECT_EQ(Count("SetSetting"), 1u);

  module_->Counters().sessionBlockedInitial = 500;
  CoreSends("AllBlocked", R"({"payloadSize":1,"elemCount":10,"trackersCount":2,"threatsCount":3})");
  ASSERT_TRUE(ViewWasAsked("OnCountersChanged"));
  EXPECT_EQ(module_->Counters().sessionBlocked, -485);
}

TEST_F(DataModuleServiceTest, AfterARestartTheClientReconnectsAndGreetsAgain) {
  const pid_t pid = StartAndConnect();
  ASSERT_TRUE(AwaitCount("InitClient", 1));
  CoreSends("StateSetTo", kState);
  ASSERT_TRUE(QTest::qWaitFor([&] { return module_->ServiceInfo().StateReceived; }, 30000));

  Signal(pid, SIGKILL);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !module_->IPCClient.GetIsConnected(); }, 30000));
  EXPECT_FALSE(module_->ServiceInfo().StateReceived);
  const std::size_t before = Count("InitClient") + Count("InitClient", true);

  ASSERT_TRUE(AwaitServing(Start()));
  // The reconnect timer's next tick (every 5000 ms) connects; the service's greeting brings
  // "InitClient" again.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Count("InitClient") + Count("InitClient", true) > before; }, 30000));
  EXPECT_TRUE(module_->IPCClient.GetIsConnected());
  EXPECT_FALSE(module_->ServiceInfo().StateReceived) << "no state until the next StateSetTo";
  CoreSends("StateSetTo", kState);
  ASSERT_TRUE(QTest::qWaitFor([&] { return module_->ServiceInfo().StateReceived; }, 30000));
}

TEST_F(DataModuleServiceTest, AFailedCoreStartReachesTheMainView) {
  test::ScopedEnv fail("VEQ_FAKE_START_FAIL", "no engine");
  StartAndConnect();
  ASSERT_TRUE(ViewWasAsked("OnEngineError(VEQ_START failed: no engine)"));
  EXPECT_TRUE(module_->ServiceInfo().ServiceInitialized) << "the service greets by itself";
  EXPECT_FALSE(module_->ServiceInfo().StateReceived);
}

}  // namespace
}  // namespace veq
