#include "core/driver/service_routines.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/driver/driver_service_control.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using std::chrono::milliseconds;

// A service whose stop is taken but that never reaches the stopped state.
class StuckService : public IServiceControl {
 public:
  TServiceState State() override { return TServiceState::Deactivating; }
  pid_t MainPid() override { return 0; }
  bool Start() override { return false; }
  bool Stop() override { return true; }
  bool Enable() override { return false; }
  bool Disable() override { return false; }
  bool Delete() override {
    deleted = true;
    return true;
  }
  bool deleted = false;
};

class ServiceRoutinesTest : public ::testing::Test {
 protected:
  TSleepFunction Recorder() {
    return [this](milliseconds duration) { sleeps_.push_back(duration); };
  }

  test::TempDir dir_;
  TDriverServiceControl driver_{dir_.Path(), "velmora"};
  std::vector<milliseconds> sleeps_;
};

TEST_F(ServiceRoutinesTest, StateFollowsThePseudoDriversLife) {
  EXPECT_EQ(GetServiceState(driver_), 0);
  ASSERT_TRUE(driver_.Create());
  EXPECT_FALSE(driver_.Create()) << "a second create fails, as the service exists";
  EXPECT_EQ(GetServiceState(driver_), 1);
  ASSERT_TRUE(driver_.Start());
  EXPECT_EQ(GetServiceState(driver_), 4);
  EXPECT_FALSE(driver_.Delete()) << "a running service is not deleted";
  ASSERT_TRUE(StopServiceAndWait(driver_, Recorder()));
  EXPECT_EQ(GetServiceState(driver_), 1);
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(ServiceRoutinesTest, StopWithoutAServiceFails) {
  EXPECT_FALSE(StopServiceAndWait(driver_, Recorder()));
  EXPECT_FALSE(StopAndDeleteService(driver_, Recorder()));
}

TEST_F(ServiceRoutinesTest, StopGivesUpAfterTwentyOneChecks) {
  StuckService stuck;
  EXPECT_FALSE(StopServiceAndWait(stuck, Recorder()));
  EXPECT_EQ(sleeps_, std::vector<milliseconds>(20, milliseconds(500)));
  EXPECT_FALSE(StopAndDeleteService(stuck, Recorder()));
  EXPECT_FALSE(stuck.deleted);
}

TEST_F(ServiceRoutinesTest, DeletesRunningAndAlreadyStoppedServices) {
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "stopped");
    ASSERT_TRUE(driver_.Create());
    if (running) {
      ASSERT_TRUE(driver_.Start());
    }
    EXPECT_TRUE(StopAndDeleteService(driver_, Recorder()));
    EXPECT_EQ(GetServiceState(driver_), 0);
  }
}

TEST_F(ServiceRoutinesTest, MainStatusCarriesTheRecordsExitCodes) {
  EXPECT_EQ(driver_.MainStatus().FailedStep, TServiceQueryStep::Service);
  ASSERT_TRUE(driver_.Create());
  kit::TPseudoDriver records(dir_.Path());
  kit::TDriverRecord record = *records.Read("velmora");
  record.win32ExitCode = 1058;
  record.serviceExitCode = 7;
  ASSERT_TRUE(records.Write("velmora", record));
  const TServiceMainStatus status = driver_.MainStatus();
  EXPECT_EQ(status.FailedStep, TServiceQueryStep::None);
  EXPECT_EQ(status.ExitCode, 1058);
  EXPECT_EQ(status.SpecificExitCode, 7);
}

}  // namespace
}  // namespace veq
