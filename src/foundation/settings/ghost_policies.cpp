#include "foundation/settings/ghost_policies.h"

#include "foundation/exceptions.h"
#include "foundation/settings/registry_store.h"
#include "foundation/settings/settings_component.h"

namespace veq {
namespace {

constexpr const char* kChromeKey = "SOFTWARE\\Policies\\Google\\Chrome\\";
constexpr const char* kTelemetryKey = "SOFTWARE\\Policies\\Microsoft\\Windows\\DataCollection\\";
constexpr const char* kAdIdKey = "SOFTWARE\\Policies\\Microsoft\\Windows\\AdvertisingInfo\\";

class RegistryException : public CustomVeqException {
 public:
  using CustomVeqException::CustomVeqException;
  const char* ClassName() const noexcept override { return "ERegistryException"; }
};

// The machine hive with `key` opened for writing (created when missing), or an error.
std::shared_ptr<IRegistryHive> OpenKey(const std::string& key) {
  auto hive = RegistryProvider()->Hive(TRegistryRoot::LocalMachine, {});
  if (!hive || !hive->CreateKey(key)) throw RegistryException("Failed to create key " + key);
  return hive;
}

void WriteDword(const std::string& key, const std::string& name, std::uint32_t value) {
  if (!OpenKey(key)->Write(key, name, value)) {
    throw RegistryException("Failed to set data for '" + name + "'");
  }
}

// Deletes the value when it exists.
void DeleteValue(const std::string& key, const std::string& name) {
  const auto hive = OpenKey(key);
  if (hive->Read(key, name) && !hive->Delete(key, name)) {
    throw RegistryException("Failed to delete value '" + name + "'");
  }
}

}  // namespace

TGhostPolicies::TGhostPolicies(TSettingsComponent& settings, ILogPtr log)
    : FSettings(settings), FLog(log ? std::move(log) : std::make_shared<TEmptyLog>()) {}

void TGhostPolicies::SetChromeReportingPolicy(bool on) {
  if (on) {
    SetChromePolicy("ChromeCleanupReportingEnabled", 0);
  } else {
    DeleteChromePolicy("ChromeCleanupReportingEnabled");
  }
}

void TGhostPolicies::SetChromePolicy(const std::string& valueName, std::uint32_t value) {
  try {
    WriteDword(kChromeKey, valueName, value);
  } catch (const std::exception& e) {
    FLog->Warning("Could not set Chrome policy " + valueName + " (" + ErrorText(e) + ")");
  }
}

void TGhostPolicies::DeleteChromePolicy(const std::string& valueName) {
  try {
    DeleteValue(kChromeKey, valueName);
  } catch (const std::exception& e) {
    FLog->Warning("Could not delete Chrome policy " + valueName + " (" + ErrorText(e) + ")");
  }
}

void TGhostPolicies::SetTelemetryPolicy(bool on) {
  try {
    if (on) {
      WriteDword(kTelemetryKey, "AllowTelemetry", 0);
    } else {
      DeleteValue(kTelemetryKey, "AllowTelemetry");
    }
  } catch (const std::exception& e) {
    FLog->Warning("Could not change telemetry policy (" + ErrorText(e) + ")");
  }
}

void TGhostPolicies::SetAdIdPolicy(bool on) {
  try {
    if (on) {
      WriteDword(kAdIdKey, "DisabledByGroupPolicy", 1);
    } else {
      DeleteValue(kAdIdKey, "DisabledByGroupPolicy");
    }
  } catch (const std::exception& e) {
    FLog->Warning("Could not change ad ID policy (" + ErrorText(e) + ")");
  }
}

void TGhostPolicies::ApplyGhostPolicies() {
  try {
    const TGhostSettings ghost = FSettings.GetGhost();
    if (!ghost.GetEnabled()) return;
    SetChromeReportingPolicy(ghost.GetDisableChromeReporting());
    SetTelemetryPolicy(ghost.GetDisableTelemetry());
    SetAdIdPolicy(ghost.GetDisableAdId());
  } catch (const std::exception& e) {
    FLog->Warning("Ghost setup failed (" + ErrorText(e) + ")");
  }
}

void TGhostPolicies::ResetGhostPolicies() {
  SetChromeReportingPolicy(false);
  SetTelemetryPolicy(false);
  SetAdIdPolicy(false);
}

}  // namespace veq
