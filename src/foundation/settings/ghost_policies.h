#pragma once
// Three Ghost privacy settings carried out as machine-wide policy values in the registry store:
// no browser clean-up reporting, no telemetry, no advertising identifier. The values follow the
// "Ghost" settings; failures are logged as warnings, never raised.

#include <cstdint>
#include <string>

#include "foundation/log.h"

namespace veq {

class TSettingsComponent;

class TGhostPolicies {
 public:
  TGhostPolicies(TSettingsComponent& settings, ILogPtr log);

  void SetChromeReportingPolicy(bool on);
  void SetChromePolicy(const std::string& valueName, std::uint32_t value);
  void DeleteChromePolicy(const std::string& valueName);
  void SetTelemetryPolicy(bool on);
  void SetAdIdPolicy(bool on);
  // With "Ghost" "Enabled" on, the three setters with their settings; otherwise nothing.
  void ApplyGhostPolicies();
  // The three setters with off.
  void ResetGhostPolicies();

 private:
  TSettingsComponent& FSettings;
  ILogPtr FLog;
};

}  // namespace veq
