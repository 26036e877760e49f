// The data module against the real service with the test core, on a temporary run and data
// folder: greeting, state, settings both ways, counters, a restarted service and a failed core
// start.

#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>
#include <nlohmann/json.hpp>

#include "gui/data_module.h"
#include "tests/gui/module_service_fixture.h"

namespace veq {
namespace {

using DataModuleServiceTest = test::ModuleServiceTest;

// The counts differ from each other, so a value stored in the wrong field of State would show.
constexpr const char* kState =
    R"({"enabledFiltersCount":4,"loadedRulesCount":1000,"lastFilterChecked":5,"enabled":true})";
constexpr const char* kDarkTheme = R"({"category":"App","name":"DarkTheme","type":2,"value":true})";

TEST_F(DataModuleServiceTest, GreetingStateSettingsAndCounters) {
  StartAndConnect();
  ASSERT_TRUE(AwaitCount("InitClient", 1));
  EXPECT_TRUE(module_->ServiceInfo().ServiceInitialized);
  // The greeting alone makes the service initialized; a state counts as received only once a
  // StateSetTo arrives.
  EXPECT_FALSE(module_->ServiceInfo().StateReceived);

  CoreSends("StateSetTo", kState);
  ASSERT_TRUE(QTest::qWaitFor([&] { return module_->ServiceInfo().StateReceived; }, 30000));
  EXPECT_EQ(module_->ServiceInfo().State.enabledFiltersCount, 4);
  EXPECT_EQ(module_->ServiceInfo().State.loadedRulesCount, 1000);

  module_->Settings.SetDarkTheme(true);
  ASSERT_TRUE(AwaitCount("SetSetting", 1));
  // Both sides are parsed before they are compared, so the order of keys and the spacing do not
  // matter.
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
  // The core sends this after the pushed setting, so the wait gives the module time to handle the
  // setting before the messages are counted.
  ASSERT_TRUE(ViewWasAsked("ShowMainForm"));
  EXPECT_EQ(Count("SetSetting"), 1u);

  // The session value is the sum of the three counts minus this start value: 10 + 2 + 3 - 500 =
  // -485. The payload size has no part in it.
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

  // SIGKILL cannot be caught, so the service has no chance to say goodbye; the client learns of
  // its end from the broken connection.
  Signal(pid, SIGKILL);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !module_->IPCClient.GetIsConnected(); }, 30000));
  EXPECT_FALSE(module_->ServiceInfo().StateReceived);
  // Taken before the new start, so that the wait below needs a greeting from the restarted service
  // and cannot be met by the first one.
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
  // The variable must be set before StartAndConnect, since a process takes its environment when it
  // starts.
  test::ScopedEnv fail("VEQ_FAKE_START_FAIL", "no engine");
  StartAndConnect();
  ASSERT_TRUE(ViewWasAsked("OnEngineError(VEQ_START failed: no engine)"));
  EXPECT_TRUE(module_->ServiceInfo().ServiceInitialized) << "the service greets by itself";
  EXPECT_FALSE(module_->ServiceInfo().StateReceived);
}

}  // namespace
}  // namespace veq
