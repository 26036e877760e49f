#include "kit/driver/pseudo_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "kit/network/kit_config.h"
#include "kit/network/network_kit.h"
#include "tests/kit/network/event_recorder.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::kit {
namespace {

class PseudoDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir_.Path() + "kit.json", R"({"listen": ["127.0.0.1"], "port": 0, )"
                                              R"("stateFolder": ")" +
                                                  dir_.Path() + R"(state"})");
  }

  test::TempDir dir_;
  test::ScopedEnv config_{kConfigVariable, (dir_.Path() + "kit.json").c_str()};
  TPseudoDriver driver_{dir_.Path() + "state"};
};

TEST_F(PseudoDriverTest, RegisteringWritesTheRecordAndTheDriverFile) {
  ASSERT_EQ(nf_registerDriver("velmora"), NF_STATUS_SUCCESS);
  const auto record = driver_.Read("velmora");
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(record->registered);
  EXPECT_EQ(record->state, TDriverState::NotInstalled);
  EXPECT_TRUE(std::filesystem::exists(driver_.DriverFile("velmora")));
  EXPECT_EQ(driver_.DriverFile("velmora").filename(), "velmora.sys");
  struct stat folder {};
  ASSERT_EQ(::stat((dir_.Path() + "state/drivers").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  EXPECT_EQ(nf_unRegisterDriver("velmora"), NF_STATUS_SUCCESS);
  EXPECT_FALSE(driver_.Read("velmora")->registered);
  EXPECT_EQ(nf_unRegisterDriver("velmora"), NF_STATUS_NOT_FOUND);
  EXPECT_EQ(nf_unRegisterDriver("never"), NF_STATUS_NOT_FOUND);
}

TEST_F(PseudoDriverTest, NamesThatAreNotPlainFileNamesAreRefused) {
  for (const char* name : {"", "../escape", "a/b", ".hidden", "sp ace"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(nf_registerDriver(name), NF_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(nf_unRegisterDriver(name), NF_STATUS_INVALID_ARGUMENT);
  }
  EXPECT_EQ(nf_registerDriver(nullptr), NF_STATUS_INVALID_ARGUMENT);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() + "escape.sys"));
}

TEST_F(PseudoDriverTest, TheRecordKeepsStateAndExitCodes) {
  const TDriverRecord written{true, TDriverState::Paused, 1077, -5};
  ASSERT_TRUE(driver_.Write("velmora", written));
  const auto read = driver_.Read("velmora");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->state, TDriverState::Paused);
  EXPECT_EQ(read->win32ExitCode, 1077);
  EXPECT_EQ(read->serviceExitCode, -5);
  for (const char* bad : {"not json", R"({"state": 8})", R"({"state": "running"})"}) {
    SCOPED_TRACE(bad);
    test::WriteFile(dir_.Path() + "state/drivers/velmora.json", bad);
    EXPECT_FALSE(driver_.Read("velmora").has_value());
  }
}

TEST_F(PseudoDriverTest, InitAnswersZeroOnlyWhileTheDriverRuns) {
  NF_EventHandler* handler = test::EventRecorder::Instance().Handler();
  EXPECT_NE(nf_init("velmora", handler), NF_STATUS_SUCCESS);
  ASSERT_EQ(nf_registerDriver("velmora"), NF_STATUS_SUCCESS);
  for (const TDriverState state :
       {TDriverState::Stopped, TDriverState::Starting, TDriverState::Paused}) {
    ASSERT_TRUE(driver_.Write("velmora", {true, state, 0, 0}));
    EXPECT_NE(nf_init("velmora", handler), NF_STATUS_SUCCESS);
  }
  ASSERT_TRUE(driver_.Write("velmora", {true, TDriverState::Running, 0, 0}));
  EXPECT_EQ(nf_init("velmora", nullptr), NF_STATUS_INVALID_ARGUMENT);
  NF_EventHandler partial = *handler;
  partial.tcpSend = nullptr;
  EXPECT_EQ(nf_init("velmora", &partial), NF_STATUS_INVALID_ARGUMENT);
  ASSERT_EQ(nf_init("velmora", handler), NF_STATUS_SUCCESS);
  EXPECT_EQ(TNetworkKit::Instance().ListenPorts().size(), 1u);
  EXPECT_NE(nf_init("velmora", handler), NF_STATUS_SUCCESS);  // already running
  nf_free();
  EXPECT_TRUE(TNetworkKit::Instance().ListenPorts().empty());
  nf_free();  // twice is harmless
}

TEST_F(PseudoDriverTest, InitFailsWhenAListenerCannotBeBound) {
  ASSERT_EQ(nf_registerDriver("velmora"), NF_STATUS_SUCCESS);
  ASSERT_TRUE(driver_.Write("velmora", {true, TDriverState::Running, 0, 0}));
  // The second listener wants the port the first one took.
  test::WriteFile(dir_.Path() + "kit.json", R"({"listen": ["127.0.0.1", "127.0.0.1"], )"
                                            R"("port": 0, "stateFolder": ")" +
                                                dir_.Path() + R"(state"})");
  EXPECT_NE(nf_init("velmora", test::EventRecorder::Instance().Handler()), NF_STATUS_SUCCESS);
  EXPECT_TRUE(TNetworkKit::Instance().ListenPorts().empty());
}

}  // namespace
}  // namespace veq::kit
