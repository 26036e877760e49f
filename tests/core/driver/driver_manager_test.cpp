#include "core/driver/driver_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/core/driver/driver_test_env.h"
#include "tests/support/recording_log.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

bool Has(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

bool HasPrefix(const std::vector<std::string>& entries, const std::string& prefix) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const std::string& entry) { return entry.starts_with(prefix); });
}

class DriverManagerTest : public ::testing::Test {
 protected:
  explicit DriverManagerTest(test::KitLibraries libraries = test::KitLibraries::Scripted)
      : env_(libraries) {}

  TNFSDKDriverManager Manager(TDriverOSVersion os = {}) {
    return TNFSDKDriverManager("velmora", log_, os, [](std::chrono::milliseconds) {});
  }
  std::string DriverFile() const { return env_.StateFolder() + "/drivers/velmora.sys"; }

  test::DriverTestEnv env_;
  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();
};

TEST(DriverResourceNameTest, ChosenBySystemVersion) {
  const struct {
    TDriverOSVersion os;
    const char* name;
  } cases[] = {
      {{10, 0, true}, "8_64"}, {{6, 1, false}, "7_32"}, {{6, 1, true}, "7_64"},
      {{6, 2, false}, "8_32"}, {{5, 1, false}, "7_32"}, {{6, 3, true}, "8_64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TNFSDKDriverManager::DriverResourceName(c.os), c.name);
  }
}

TEST_F(DriverManagerTest, InstallsStartsStopsAndUninstalls) {
  TNFSDKDriverManager manager = Manager();
  EXPECT_EQ(manager.GetDriverStatus(), "Not Installed");
  ASSERT_TRUE(manager.InstallDriver()) << ::testing::PrintToString(log_->Entries());
  EXPECT_EQ(log_->Entries(), (std::vector<std::string>{
                                 "INFO Driver placed successfully",
                                 "INFO Driver registered successfully",
                                 "INFO Driver service created successfully",
                             }));
  EXPECT_EQ(test::ReadFile(DriverFile()), "tessaline-kit pseudo-driver image 8_64\n");
  EXPECT_FALSE(fs::exists(Paths().TempDir + "velmora.sys")) << "the temporary copy goes";
  EXPECT_TRUE(manager.IsDriverInstalled());
  EXPECT_EQ(manager.GetDriverStatus(), "Stopped");

  ASSERT_TRUE(manager.InstallDriver());
  EXPECT_TRUE(Has(log_->Entries(),
                  "INFO Driver is already installed (status=Stopped sysExists=True win32Exit=0 "
                  "serviceExit=0)"));

  ASSERT_TRUE(manager.StartDriver());
  EXPECT_EQ(manager.GetDriverStatus(), "Running");
  ASSERT_TRUE(manager.StartDriver());
  EXPECT_TRUE(Has(log_->Entries(), "INFO Driver service started successfully"));
  EXPECT_TRUE(Has(log_->Entries(), "INFO Driver service is already running"));

  ASSERT_TRUE(manager.StopDriver());
  EXPECT_TRUE(Has(log_->Entries(), "INFO Driver stopped successfully"));
  EXPECT_EQ(manager.GetDriverStatus(), "Stopped");

  ASSERT_TRUE(manager.UninstallDriver());
  EXPECT_TRUE(Has(log_->Entries(), "INFO Driver unregistered successfully"));
  EXPECT_TRUE(Has(log_->Entries(), "INFO Driver file deleted successfully"));
  EXPECT_TRUE(Has(log_->Entries(), "INFO Driver completely uninstalled"));
  EXPECT_FALSE(fs::exists(DriverFile()));
  EXPECT_TRUE(log_->Lines().empty()) << ::testing::PrintToString(log_->Lines());

  // The service stays; without its file it is installed again.
  EXPECT_TRUE(manager.IsDriverInstalled());
  ASSERT_TRUE(manager.InstallDriver());
  EXPECT_TRUE(fs::exists(DriverFile()));
}

TEST_F(DriverManagerTest, PlacesTheImageOfTheSystemsVersion) {
  ASSERT_TRUE(Manager({6, 1, false}).InstallDriver());
  EXPECT_EQ(test::ReadFile(DriverFile()), "tessaline-kit pseudo-driver image 7_32\n");
}

TEST_F(DriverManagerTest, StoppingADriverWithoutServiceSucceeds) {
  EXPECT_TRUE(Manager().StopDriver());
  EXPECT_EQ(log_->Entries(), std::vector<std::string>{"INFO Driver is not running"});
}

TEST_F(DriverManagerTest, RegistrationFailureEndsTheInstall) {
  const test::ScopedEnv status("VEQ_FAKE_NF_REGISTER", "-1");
  EXPECT_FALSE(Manager().InstallDriver());
  EXPECT_TRUE(HasPrefix(log_->Lines(), "Failed to register driver (nf_status=-1 lastError="));
  EXPECT_EQ(Manager().GetDriverStatus(), "Not Installed");
}

class DriverManagerWithoutLibrariesTest : public DriverManagerTest {
 protected:
  DriverManagerWithoutLibrariesTest() : DriverManagerTest(test::KitLibraries::None) {}
};

TEST_F(DriverManagerWithoutLibrariesTest, RegistrationNamesTheMissingLibrary) {
  EXPECT_FALSE(Manager().InstallDriver());
  EXPECT_TRUE(
      HasPrefix(log_->Lines(), "Error registering driver: Network filter library not found: "))
      << ::testing::PrintToString(log_->Lines());
}

}  // namespace
}  // namespace veq
