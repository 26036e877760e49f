// How TessalineService ends, and a core whose start fails.

#include "tests/service/service_fixture.h"

namespace veq::test {
namespace {

using TServiceStopTest = ServiceTest;

// The calls after the last command: the stop, then the callback cleared.
void ExpectStopAfterEverything(const std::vector<nlohmann::json>& records) {
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[records.size() - 2]["command"], "VEQ_STOP");
  EXPECT_EQ(records.back(), (nlohmann::json{{"call", "VEQ_SetIPCCallback"}, {"set", false}}));
  int stops = 0;
  for (const auto& r : records) stops += r.value("command", "") == "VEQ_STOP" ? 1 : 0;
  EXPECT_EQ(stops, 1);
}

TEST_F(TServiceStopTest, QuitForceGoesToTheCoreThenTheServiceEnds) {
  auto [pid, client] = StartServing();
  client->Send(R"({"command":"QuitForce"})");
  EXPECT_EQ(Finish(pid), 0) << Output();
  EXPECT_TRUE(client->AwaitClose());
  EXPECT_FALSE(std::filesystem::exists(socket_));
  EXPECT_FALSE(std::filesystem::exists(pidFile_));
  const auto records = Records();
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[records.size() - 3]["command"], "QuitForce");
  ExpectStopAfterEverything(records);
}

TEST_F(TServiceStopTest, SigtermStopsTheCoreAfterEveryCommand) {
  auto [pid, client] = StartServing();
  for (int i = 0; i < 20; ++i) {
    client->Send(R"({"command":"Command)" + std::to_string(i) + R"("})");
  }
  ASSERT_TRUE(AwaitCommand("Command19"));
  EXPECT_EQ(Signal(pid, SIGTERM), 0) << Output();
  EXPECT_FALSE(std::filesystem::exists(socket_));
  EXPECT_FALSE(std::filesystem::exists(pidFile_));
  const auto records = Records();
  ExpectStopAfterEverything(records);
  EXPECT_EQ(records[records.size() - 3]["command"], "Command19");
}

TEST_F(TServiceStopTest, AFailedStartIsBroadcastAndServingGoesOn) {
  ScopedEnv failEnv("VEQ_FAKE_START_FAIL", "no engine");
  const pid_t pid = Start();
  ASSERT_TRUE(AwaitServing(pid));
  auto client = Connect();
  OpenGate();
  EXPECT_EQ(client->Receive(),
            R"({"command":"EngineError","settings":"VEQ_START failed: no engine"})");
  auto later = Connect();
  EXPECT_EQ(later->Receive(),
            R"({"command":"EngineError","settings":"VEQ_START failed: no engine"})")
      << "a client that comes after the failed start hears of it as well";
  later->Send(R"({"command":"Init"})");
  EXPECT_TRUE(AwaitCommand("Init", /*dropped=*/true));
  EXPECT_EQ(Signal(pid, SIGINT), 0) << Output();
}

}  // namespace
}  // namespace veq::test
