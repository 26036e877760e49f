// The typed accessors of every setting the system reads and writes, with their defaults.

#include <exception>
#include <memory>

#include "foundation/settings/settings_component.h"

namespace veq {
namespace {

using enum TSettingDataType;

constexpr const char* kApp = "App";
constexpr const char* kRealTime = "RealTime";
constexpr const char* kStats = "Stats";
constexpr const char* kGhost = "Ghost";
constexpr const char* kProtectionSwitches[] = {"AdBlocking", "Trackers", "Security", "Annoyances"};

}  // namespace

bool TSettingsComponent::GetLaunchAtStartup() const {
  return GetValueAsBoolean(kApp, "LaunchAtStartup", true);
}
bool TSettingsComponent::GetHTTPSFiltering() const {
  return GetValueAsBoolean(kApp, "HTTPSFiltering", false);
}
void TSettingsComponent::SetHTTPSFiltering(bool value) {
  SetValue(kApp, "HTTPSFiltering", value, sdtBoolean);
}
bool TSettingsComponent::GetAutoUpdate() const {
  return GetValueAsBoolean(kApp, "AutoUpdate", true);
}
bool TSettingsComponent::GetAnonymousData() const {
  return GetValueAsBoolean(kApp, "AnonymousData", true);
}
bool TSettingsComponent::GetOrvaneManager() const {
  return GetValueAsBoolean(kApp, "OrvaneManager", true);
}
bool TSettingsComponent::GetOrvaneManagerAutoHide() const {
  return GetValueAsBoolean(kApp, "OrvaneManagerAutoHide", true);
}
void TSettingsComponent::SetOrvaneManagerAutoHide(bool value) {
  SetValue(kApp, "OrvaneManagerAutoHide", value, sdtBoolean);
}
bool TSettingsComponent::GetAutoLanguage() const {
  return GetValueAsBoolean(kApp, "AutoLanguage", true);
}
bool TSettingsComponent::GetBankingExcluded() const {
  return GetValueAsBoolean(kApp, "BankingExcluded", true);
}
std::int32_t TSettingsComponent::GetFilterUpdateInterval() const {
  return GetValueAsInteger(kApp, "FilterUpdateInterval", 0);
}
std::int32_t TSettingsComponent::GetSyncVersion() const {
  return GetValueAsInteger(kApp, "SyncVersion", 1);
}
void TSettingsComponent::SetSyncVersion(std::int32_t value) {
  SetValue(kApp, "SyncVersion", value, sdtInteger);
}
std::int32_t TSettingsComponent::IncrementSyncVersion() {
  return static_cast<std::int32_t>(IncrementValue(kApp, "SyncVersion", 1, 1));
}
std::string TSettingsComponent::GetExtensionOrigins() const {
  return GetValueAsString(kApp, "ExtensionOrigins", "");
}
bool TSettingsComponent::GetFilterLocalTraffic() const {
  return GetValueAsBoolean(kApp, "FilterLocalTraffic", true);
}
std::string TSettingsComponent::GetExcludedIPRanges() const {
  return GetValueAsString(kApp, "ExcludedIPRanges", "");
}
std::int64_t TSettingsComponent::GetLastFilterUpdated() const {
  return GetValueAsInt64(kApp, "LastFilterUpdated", 0);
}
void TSettingsComponent::SetLastFilterUpdated(std::int64_t value) {
  SetValue(kApp, "LastFilterUpdated", value, sdtInteger);
}

bool TSettingsComponent::GetAdBlocking() const {
  return GetValueAsBoolean(kRealTime, "AdBlocking", true);
}
bool TSettingsComponent::GetTrackers() const {
  return GetValueAsBoolean(kRealTime, "Trackers", true);
}
bool TSettingsComponent::GetSecurity() const {
  return GetValueAsBoolean(kRealTime, "Security", true);
}
bool TSettingsComponent::GetAnnoyances() const {
  return GetValueAsBoolean(kRealTime, "Annoyances", true);
}

bool TSettingsComponent::GetProtectionEnabled() const {
  for (const char* name : kProtectionSwitches) {
    if (GetValueAsBoolean(kRealTime, name, true)) return true;
  }
  return false;
}

void TSettingsComponent::SetProtectionEnabled(bool value) {
  TSettingsBatch& batch = BatchEdit();
  for (const char* name : kProtectionSwitches) batch.SetValue(kRealTime, name, value, sdtBoolean);
  batch.Apply();
}

std::int64_t TSettingsComponent::GetRequestsBlocked() const {
  return GetValueAsInt64(kStats, "RequestsBlocked", 0);
}
void TSettingsComponent::SetRequestsBlocked(std::int64_t value) {
  SetHighFrequencyValue(kStats, "RequestsBlocked", value, sdtInteger);
}
std::int64_t TSettingsComponent::GetTrackersBlocked() const {
  return GetValueAsInt64(kStats, "TrackersBlocked", 0);
}
void TSettingsComponent::SetTrackersBlocked(std::int64_t value) {
  SetHighFrequencyValue(kStats, "TrackersBlocked", value, sdtInteger);
}
std::int64_t TSettingsComponent::GetThreatsBlocked() const {
  return GetValueAsInt64(kStats, "ThreatsBlocked", 0);
}
void TSettingsComponent::SetThreatsBlocked(std::int64_t value) {
  SetHighFrequencyValue(kStats, "ThreatsBlocked", value, sdtInteger);
}
std::int64_t TSettingsComponent::GetBytesBlocked() const {
  return GetValueAsInt64(kStats, "BytesBlocked", 0);
}
void TSettingsComponent::SetBytesBlocked(std::int64_t value) {
  SetHighFrequencyValue(kStats, "BytesBlocked", value, sdtInteger);
}

TGhostSettings TSettingsComponent::GetGhost() { return TGhostSettings(*this); }

std::shared_ptr<const TGhostValues> TSettingsComponent::GetGhostValues() {
  std::lock_guard lock(FLock);
  if (!FGhostValues) {
    try {
      FGhostValues = std::make_shared<const TGhostValues>(*this);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  return FGhostValues;
}

TGhostValues::TGhostValues(TSettingsComponent& settings) {
  const TGhostSettings ghost = settings.GetGhost();
  FProtectionEnabled = settings.GetProtectionEnabled();
  FEnabled = ghost.GetEnabled();
  FDoNotTrack = ghost.GetDoNotTrack();
  FRemoveGHeader = ghost.GetRemoveGHeader();
  FHideSearchQueries = ghost.GetHideSearchQueries();
  FHideReferrer = ghost.GetHideReferrer();
  FHideReferrerString = ghost.GetHideReferrerString();
  FHideUserAgent = ghost.GetHideUserAgent();
  FHideUserAgentString = ghost.GetHideUserAgentString();
  FHideIpAddress = ghost.GetHideIpAddress();
  FHideIpAddressString = ghost.GetHideIpAddressString();
}

bool TGhostSettings::GetEnabled() const {
  return FSettings->GetValueAsBoolean(kGhost, "Enabled", true);
}
bool TGhostSettings::GetDoNotTrack() const {
  return FSettings->GetValueAsBoolean(kGhost, "DoNotTrack", true);
}
bool TGhostSettings::GetRemoveGHeader() const {
  return FSettings->GetValueAsBoolean(kGhost, "RemoveGHeader", true);
}
bool TGhostSettings::GetHideSearchQueries() const {
  return FSettings->GetValueAsBoolean(kGhost, "HideSearchQueries", false);
}
bool TGhostSettings::GetHideReferrer() const {
  return FSettings->GetValueAsBoolean(kGhost, "HideReferrer", false);
}
std::string TGhostSettings::GetHideReferrerString() const {
  return FSettings->GetValueAsString(kGhost, "HideReferrerString", "");
}
bool TGhostSettings::GetHideUserAgent() const {
  return FSettings->GetValueAsBoolean(kGhost, "HideUserAgent", false);
}
std::string TGhostSettings::GetHideUserAgentString() const {
  return FSettings->GetValueAsString(kGhost, "HideUserAgentString", "");
}
bool TGhostSettings::GetDestroyCookies() const {
  return FSettings->GetValueAsBoolean(kGhost, "DestroyCookies", false);
}
std::int32_t TGhostSettings::GetDestroyCookiesTime() const {
  return FSettings->GetValueAsInteger(kGhost, "DestroyCookiesTime", 0);
}
bool TGhostSettings::GetHideIpAddress() const {
  return FSettings->GetValueAsBoolean(kGhost, "HideIpAddress", false);
}
std::string TGhostSettings::GetHideIpAddressString() const {
  return FSettings->GetValueAsString(kGhost, "HideIpAddressString", "");
}
bool TGhostSettings::GetDisableChromeReporting() const {
  return FSettings->GetValueAsBoolean(kGhost, "DisableChromeReporting", false);
}
bool TGhostSettings::GetDisableTelemetry() const {
  return FSettings->GetValueAsBoolean(kGhost, "DisableTelemetry", false);
}
bool TGhostSettings::GetDisableAdId() const {
  return FSettings->GetValueAsBoolean(kGhost, "DisableAdId", false);
}

}  // namespace veq
