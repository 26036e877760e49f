// The accessors the desktop program adds to the settings store: a setter for every setting the
// user can change and the getters only it reads. Each setter notifies, so every change reaches
// the service; the table below holds each key once with its default.

#include "foundation/settings/settings_component.h"

namespace veq {
namespace {

using enum TSettingDataType;

template <typename T>
struct TKey {
  const char* Category;
  const char* Name;
  T Default;
};

constexpr TKey<bool> kLaunchAtStartup{"App", "LaunchAtStartup", true};
constexpr TKey<bool> kAutoUpdate{"App", "AutoUpdate", true};
constexpr TKey<bool> kAnonymousData{"App", "AnonymousData", true};
constexpr TKey<bool> kOrvaneManager{"App", "OrvaneManager", true};
constexpr TKey<bool> kAutoLanguage{"App", "AutoLanguage", true};
constexpr TKey<const char*> kLanguage{"App", "Language", "English"};
constexpr TKey<bool> kDarkTheme{"App", "DarkTheme", false};
constexpr TKey<bool> kBankingExcluded{"App", "BankingExcluded", true};
constexpr TKey<std::int32_t> kFilterUpdateInterval{"App", "FilterUpdateInterval", 0};
constexpr TKey<std::int32_t> kProgramUpdateInterval{"App", "ProgramUpdateInterval", 0};
constexpr TKey<std::int64_t> kLastProgramUpdateCheck{"App", "LastProgramUpdateCheck", 0};
constexpr TKey<bool> kShowNotifications{"UI", "ShowNotifications", true};
constexpr TKey<bool> kShowHints{"UI", "ShowHints", true};
constexpr TKey<bool> kAdBlocking{"RealTime", "AdBlocking", true};
constexpr TKey<bool> kTrackers{"RealTime", "Trackers", true};
constexpr TKey<bool> kSecurity{"RealTime", "Security", true};
constexpr TKey<bool> kAnnoyances{"RealTime", "Annoyances", true};
constexpr TKey<std::int32_t> kProxyType{"Proxy", "Type", 0};
constexpr TKey<const char*> kProxyHost{"Proxy", "Host", ""};
constexpr TKey<const char*> kProxyPort{"Proxy", "Port", "8080"};
constexpr TKey<const char*> kProxyUser{"Proxy", "User", ""};
constexpr TKey<const char*> kProxyPass{"Proxy", "Pass", ""};
constexpr TKey<bool> kGhostEnabled{"Ghost", "Enabled", true};
constexpr TKey<bool> kDoNotTrack{"Ghost", "DoNotTrack", true};
constexpr TKey<bool> kRemoveGHeader{"Ghost", "RemoveGHeader", true};
constexpr TKey<bool> kHideSearchQueries{"Ghost", "HideSearchQueries", false};
constexpr TKey<bool> kHideReferrer{"Ghost", "HideReferrer", false};
constexpr TKey<const char*> kHideReferrerString{"Ghost", "HideReferrerString", ""};
constexpr TKey<bool> kHideUserAgent{"Ghost", "HideUserAgent", false};
constexpr TKey<const char*> kHideUserAgentString{"Ghost", "HideUserAgentString", ""};
constexpr TKey<bool> kDestroyCookies{"Ghost", "DestroyCookies", false};
constexpr TKey<std::int32_t> kDestroyCookiesTime{"Ghost", "DestroyCookiesTime", 0};
constexpr TKey<bool> kHideIpAddress{"Ghost", "HideIpAddress", false};
constexpr TKey<const char*> kHideIpAddressString{"Ghost", "HideIpAddressString", ""};
constexpr TKey<bool> kDisableChromeReporting{"Ghost", "DisableChromeReporting", false};
constexpr TKey<bool> kDisableTelemetry{"Ghost", "DisableTelemetry", false};
constexpr TKey<bool> kDisableAdId{"Ghost", "DisableAdId", false};
constexpr TKey<bool> kStripTrackingParams{"Ghost", "StripTrackingParams", false};
constexpr TKey<const char*> kTrackingParams{"Ghost", "TrackingParams", ""};

bool Read(const TSettingsComponent& settings, const TKey<bool>& key) {
  return settings.GetValueAsBoolean(key.Category, key.Name, key.Default);
}
std::int32_t Read(const TSettingsComponent& settings, const TKey<std::int32_t>& key) {
  return settings.GetValueAsInteger(key.Category, key.Name, key.Default);
}
std::int64_t Read(const TSettingsComponent& settings, const TKey<std::int64_t>& key) {
  return settings.GetValueAsInt64(key.Category, key.Name, key.Default);
}
std::string Read(const TSettingsComponent& settings, const TKey<const char*>& key) {
  return settings.GetValueAsString(key.Category, key.Name, key.Default);
}

void WriteSetting(TSettingsComponent& settings, const TKey<bool>& key, bool value) {
  settings.SetValue(key.Category, key.Name, value, sdtBoolean);
}
void WriteSetting(TSettingsComponent& settings, const TKey<std::int32_t>& key, std::int32_t value) {
  settings.SetValue(key.Category, key.Name, value, sdtInteger);
}
void WriteSetting(TSettingsComponent& settings, const TKey<std::int64_t>& key, std::int64_t value) {
  settings.SetValue(key.Category, key.Name, value, sdtInteger);
}
void WriteSetting(TSettingsComponent& settings, const TKey<const char*>& key,
                  const std::string& value) {
  settings.SetValue(key.Category, key.Name, value, sdtString);
}

}  // namespace

void TSettingsComponent::SetLaunchAtStartup(bool value) {
  WriteSetting(*this, kLaunchAtStartup, value);
}
void TSettingsComponent::SetAutoUpdate(bool value) { WriteSetting(*this, kAutoUpdate, value); }
void TSettingsComponent::SetAnonymousData(bool value) {
  WriteSetting(*this, kAnonymousData, value);
}
void TSettingsComponent::SetOrvaneManager(bool value) {
  WriteSetting(*this, kOrvaneManager, value);
}
void TSettingsComponent::SetAutoLanguage(bool value) { WriteSetting(*this, kAutoLanguage, value); }
std::string TSettingsComponent::GetLanguage() const { return Read(*this, kLanguage); }
void TSettingsComponent::SetLanguage(const std::string& value) {
  WriteSetting(*this, kLanguage, value);
}
bool TSettingsComponent::GetDarkTheme() const { return Read(*this, kDarkTheme); }
void TSettingsComponent::SetDarkTheme(bool value) { WriteSetting(*this, kDarkTheme, value); }
void TSettingsComponent::SetBankingExcluded(bool value) {
  WriteSetting(*this, kBankingExcluded, value);
}
void TSettingsComponent::SetFilterUpdateInterval(std::int32_t value) {
  WriteSetting(*this, kFilterUpdateInterval, value);
}
std::int32_t TSettingsComponent::GetProgramUpdateInterval() const {
  return Read(*this, kProgramUpdateInterval);
}
void TSettingsComponent::SetProgramUpdateInterval(std::int32_t value) {
  WriteSetting(*this, kProgramUpdateInterval, value);
}
std::int64_t TSettingsComponent::GetLastProgramUpdateCheck() const {
  return Read(*this, kLastProgramUpdateCheck);
}
void TSettingsComponent::SetLastProgramUpdateCheck(std::int64_t value) {
  WriteSetting(*this, kLastProgramUpdateCheck, value);
}
bool TSettingsComponent::GetShowNotifications() const { return Read(*this, kShowNotifications); }
void TSettingsComponent::SetShowNotifications(bool value) {
  WriteSetting(*this, kShowNotifications, value);
}
bool TSettingsComponent::GetShowHints() const { return Read(*this, kShowHints); }
void TSettingsComponent::SetShowHints(bool value) { WriteSetting(*this, kShowHints, value); }
void TSettingsComponent::SetAdBlocking(bool value) { WriteSetting(*this, kAdBlocking, value); }
void TSettingsComponent::SetTrackers(bool value) { WriteSetting(*this, kTrackers, value); }
void TSettingsComponent::SetSecurity(bool value) { WriteSetting(*this, kSecurity, value); }
void TSettingsComponent::SetAnnoyances(bool value) { WriteSetting(*this, kAnnoyances, value); }
std::int32_t TSettingsComponent::GetProxyType() const { return Read(*this, kProxyType); }
void TSettingsComponent::SetProxyType(std::int32_t value) {
  WriteSetting(*this, kProxyType, value);
}
std::string TSettingsComponent::GetProxyHost() const { return Read(*this, kProxyHost); }
void TSettingsComponent::SetProxyHost(const std::string& value) {
  WriteSetting(*this, kProxyHost, value);
}
std::string TSettingsComponent::GetProxyPort() const { return Read(*this, kProxyPort); }
void TSettingsComponent::SetProxyPort(const std::string& value) {
  WriteSetting(*this, kProxyPort, value);
}
std::string TSettingsComponent::GetProxyUser() const { return Read(*this, kProxyUser); }
void TSettingsComponent::SetProxyUser(const std::string& value) {
  WriteSetting(*this, kProxyUser, value);
}
std::string TSettingsComponent::GetProxyPass() const { return Read(*this, kProxyPass); }
void TSettingsComponent::SetProxyPass(const std::string& value) {
  WriteSetting(*this, kProxyPass, value);
}

bool TGhostSettings::GetStripTrackingParams() const {
  return Read(*FSettings, kStripTrackingParams);
}
std::string TGhostSettings::GetTrackingParams() const { return Read(*FSettings, kTrackingParams); }

void TGhostSettings::SetEnabled(bool value) { WriteSetting(*FSettings, kGhostEnabled, value); }
void TGhostSettings::SetDoNotTrack(bool value) { WriteSetting(*FSettings, kDoNotTrack, value); }
void TGhostSettings::SetRemoveGHeader(bool value) {
  WriteSetting(*FSettings, kRemoveGHeader, value);
}
void TGhostSettings::SetHideSearchQueries(bool value) {
  WriteSetting(*FSettings, kHideSearchQueries, value);
}
void TGhostSettings::SetHideReferrer(bool value) { WriteSetting(*FSettings, kHideReferrer, value); }
void TGhostSettings::SetHideReferrerString(const std::string& value) {
  WriteSetting(*FSettings, kHideReferrerString, value);
}
void TGhostSettings::SetHideUserAgent(bool value) {
  WriteSetting(*FSettings, kHideUserAgent, value);
}
void TGhostSettings::SetHideUserAgentString(const std::string& value) {
  WriteSetting(*FSettings, kHideUserAgentString, value);
}
void TGhostSettings::SetDestroyCookies(bool value) {
  WriteSetting(*FSettings, kDestroyCookies, value);
}
void TGhostSettings::SetDestroyCookiesTime(std::int32_t value) {
  WriteSetting(*FSettings, kDestroyCookiesTime, value);
}
void TGhostSettings::SetHideIpAddress(bool value) {
  WriteSetting(*FSettings, kHideIpAddress, value);
}
void TGhostSettings::SetHideIpAddressString(const std::string& value) {
  WriteSetting(*FSettings, kHideIpAddressString, value);
}
void TGhostSettings::SetDisableChromeReporting(bool value) {
  WriteSetting(*FSettings, kDisableChromeReporting, value);
}
void TGhostSettings::SetDisableTelemetry(bool value) {
  WriteSetting(*FSettings, kDisableTelemetry, value);
}
void TGhostSettings::SetDisableAdId(bool value) { WriteSetting(*FSettings, kDisableAdId, value); }
void TGhostSettings::SetStripTrackingParams(bool value) {
  WriteSetting(*FSettings, kStripTrackingParams, value);
}
void TGhostSettings::SetTrackingParams(const std::string& value) {
  WriteSetting(*FSettings, kTrackingParams, value);
}

}  // namespace veq
