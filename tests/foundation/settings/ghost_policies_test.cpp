/*
 * Checks that the ghost settings end up as policy values in the machine part of the registry. Each
 * test changes settings in a store, lets the policy object apply them, then reads the registry
 * back. Applying goes through the store and obeys its master switch, while the single setters
 * write directly. The last test swaps in a registry that refuses writes and expects log lines
 * instead of exceptions.
 */
#include "foundation/settings/ghost_policies.h"

#include <gtest/gtest.h>

#include "foundation/files/paths.h"
#include "foundation/settings/settings_component.h"
#include "tests/support/memory_registry.h"
#include "tests/support/recording_log.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using enum TSettingDataType;

constexpr const char* kChrome = "SOFTWARE\\Policies\\Google\\Chrome";
constexpr const char* kTelemetry = "SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection";
constexpr const char* kAdId = "SOFTWARE\\Policies\\Microsoft\\Windows\\AdvertisingInfo";

using test::RecordingLog;

class GhostPoliciesTest : public ::testing::Test {
 protected:
  // The paths must be set before the store is built, because the store takes its file path from
  // them. With autosave off, the many SetValue calls touch memory alone.
  void SetUp() override {
    TVEQPath::Initialize(data_.Path(), "/opt/tessaline");
    settings_ = std::make_unique<TSettingsComponent>();
    settings_->SetAutoSave(false);
    policies_ = std::make_unique<TGhostPolicies>(*settings_, log_);
  }
  std::optional<TRegValue> Value(const char* key, const char* name) {
    return registry_.Machine()->Read(key, name);
  }

  test::TempDir data_;
  test::ScopedMemoryRegistry registry_;
  std::shared_ptr<RecordingLog> log_ = std::make_shared<RecordingLog>();
  std::unique_ptr<TSettingsComponent> settings_;
  // Built on the object in settings_, so it is declared after it and destroyed before it.
  std::unique_ptr<TGhostPolicies> policies_;
};

TEST_F(GhostPoliciesTest, ValuesFollowTheSettings) {
  settings_->SetValue("Ghost", "DisableChromeReporting", true, sdtBoolean);
  settings_->SetValue("Ghost", "DisableTelemetry", true, sdtBoolean);
  settings_->SetValue("Ghost", "DisableAdId", true, sdtBoolean);
  policies_->ApplyGhostPolicies();
  // The sense of the number depends on the value's name: a setting that is true gives 0 for an
  // "Enabled" or "Allow" value, but 1 for DisabledByGroupPolicy.
  EXPECT_EQ(Value(kChrome, "ChromeCleanupReportingEnabled"), TRegValue(std::uint32_t{0}));
  EXPECT_EQ(Value(kTelemetry, "AllowTelemetry"), TRegValue(std::uint32_t{0}));
  EXPECT_EQ(Value(kAdId, "DisabledByGroupPolicy"), TRegValue(std::uint32_t{1}));

  settings_->SetValue("Ghost", "DisableTelemetry", false, sdtBoolean);
  policies_->ApplyGhostPolicies();
  // Turning a setting off deletes the value instead of writing the opposite number, so no policy
  // is left in force.
  EXPECT_FALSE(Value(kTelemetry, "AllowTelemetry"));

  policies_->ResetGhostPolicies();
  EXPECT_FALSE(Value(kChrome, "ChromeCleanupReportingEnabled"));
  EXPECT_FALSE(Value(kAdId, "DisabledByGroupPolicy"));
  EXPECT_TRUE(registry_.Machine()->KeyExists(kAdId));  // keys stay
  EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(GhostPoliciesTest, DisabledMasterSwitchChangesNothingButSettersStillWork) {
  settings_->SetValue("Ghost", "Enabled", false, sdtBoolean);
  settings_->SetValue("Ghost", "DisableTelemetry", true, sdtBoolean);
  policies_->ApplyGhostPolicies();
  EXPECT_FALSE(registry_.Machine()->KeyExists(kTelemetry));
  policies_->SetTelemetryPolicy(true);
  EXPECT_EQ(Value(kTelemetry, "AllowTelemetry"), TRegValue(std::uint32_t{0}));
}

TEST_F(GhostPoliciesTest, DeletingWithoutTheKeyCreatesIt) {
  policies_->SetChromeReportingPolicy(false);
  EXPECT_TRUE(registry_.Machine()->KeyExists(kChrome));
  EXPECT_TRUE(log_->Lines().empty());
}

// A machine hive that refuses every write, as for a process without administrator rights.
class DenyingRegistry : public IRegistryProvider {
 public:
  // Both arguments are ignored, so whatever root or user is asked for gets a hive opened as not
  // writable.
  std::shared_ptr<IRegistryHive> Hive(TRegistryRoot, const std::string&) override {
    return MakeFileHive("/nonexistent/registry.json", false);
  }
};

TEST_F(GhostPoliciesTest, FailuresAreLoggedAsWarnings) {
  const test::ScopedSeam denying(&SetRegistryProvider, std::make_shared<DenyingRegistry>());
  settings_->SetValue("Ghost", "DisableChromeReporting", true, sdtBoolean);
  policies_->ApplyGhostPolicies();
  policies_->DeleteChromePolicy("X");
  const std::vector<std::string> lines = log_->Lines();
  // Three lines come from the apply call and one from the delete. A policy that fails does not
  // stop the next one from being tried.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "Could not set Chrome policy ChromeCleanupReportingEnabled (ERegistryException: Failed "
            "to create key SOFTWARE\\Policies\\Google\\Chrome\\)");
  // rfind with position 0 that returns 0 means "starts with", which leaves the rest of the message
  // open.
  EXPECT_EQ(lines[1].rfind("Could not change telemetry policy (ERegistryException: ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("Could not change ad ID policy (ERegistryException: ", 0), 0u);
  EXPECT_EQ(lines[3].rfind("Could not delete Chrome policy X (ERegistryException: ", 0), 0u);
}

}  // namespace
}  // namespace veq
