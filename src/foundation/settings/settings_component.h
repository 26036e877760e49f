#pragma once
// The typed, categorised settings store. Every setting is addressed by category and name
// (compared without regard to ASCII case), carries a data type and a value, and is kept in the
// settings file (config/app.json). Change events and automatic saves run on the thread that
// changed the value, after the store's lock is released: no handler, event or save report runs
// under that lock, so a handler may take locks of its own (which a holder may keep while it
// reads or writes the store). Counters that change on every blocked request go through
// SetHighFrequencyValue and are saved by a timer at most once per interval.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "foundation/settings/setting_value.h"

namespace veq {

class TSettingsComponent;
class TThreadTimer;

// Pending changes applied together; filled and applied by one thread.
class TSettingsBatch {
 public:
  explicit TSettingsBatch(TSettingsComponent* owner) : FOwner(owner) {}
  // Records a change, replacing an earlier pending change of the same setting. A value that
  // cannot be converted to its type raises InvalidCastException.
  void SetValue(const std::string& category, const std::string& name, TSettingVariant value,
                TSettingDataType dataType);
  // The pending value, else the owner's.
  TSettingVariant GetValue(const std::string& category, const std::string& name) const;
  // Writes the pending changes through the owner's SetValue, in the order they were first made.
  void Apply();
  void Cancel() { FModifiedSettings.clear(); }

 private:
  TSettingsComponent* FOwner;
  std::vector<std::pair<std::string, TSettingValue>> FModifiedSettings;  // key, change
};

class TGhostSettings;
class TGhostValues;
class TSaveRetry;

class TSettingsComponent {
 public:
  using TSettingChangedEvent =
      std::function<void(TSettingsComponent& sender, const std::string& category,
                         const std::string& name, const TSettingValue& value)>;
  using TSettingsLoadedEvent = std::function<void(TSettingsComponent& sender, bool success)>;
  using TSettingsSavedEvent = std::function<void(TSettingsComponent& sender, bool success)>;

  // Path SettingsFile, auto-save on, high-frequency flush every 30 s (tests pass a shorter
  // period: a change of HighFrequencySaveInterval applies only after the wait under way).
  // Nothing is loaded.
  explicit TSettingsComponent(std::uint32_t highFrequencySaveInterval = 30000);
  // Stops the flush timer; nothing is saved.
  virtual ~TSettingsComponent();
  TSettingsComponent(const TSettingsComponent&) = delete;
  TSettingsComponent& operator=(const TSettingsComponent&) = delete;

  std::string SettingsFilePath() const;
  // A different path is stored and, when that file exists, loaded.
  void SetSettingsFilePath(const std::string& path);
  bool AutoSave() const;
  void SetAutoSave(bool value);
  // Where the outcome of every save of the settings file goes (none: a failed save is only
  // answered false). `retry` must outlive the store's saves.
  void SetSaveRetry(TSaveRetry* retry);
  std::uint32_t HighFrequencySaveInterval() const;
  void SetHighFrequencySaveInterval(std::uint32_t milliseconds);
  const std::string& Version() const { return FVersion; }
  const std::string& UUID() const { return FUUID; }

  // Set these before the store is shared between threads.
  TSettingChangedEvent OnSettingChanged;
  TSettingsLoadedEvent OnSettingsLoaded;
  TSettingsSavedEvent OnSettingsSaved;

  // Stores the value, converted to its type, unless it equals the stored one; then, with
  // `notify`, fires OnSettingChanged and (with AutoSave) saves, both outside the store's lock: a
  // change made meanwhile on another thread may raise its event first. A value that cannot be
  // converted raises InvalidCastException and leaves the store unchanged.
  void SetValue(const std::string& category, const std::string& name, TSettingVariant value,
                TSettingDataType dataType, bool notify = true);
  // Stores without event or save; the flush timer saves it.
  void SetHighFrequencyValue(const std::string& category, const std::string& name,
                             TSettingVariant value, TSettingDataType dataType);
  // Adds `delta` to the integer setting (`defaultValue` while absent) and stores the sum as
  // SetValue does, all under the store's lock, so that changes at the same moment each count.
  // Answers the sum; a stored value of another kind raises InvalidCastException.
  std::int64_t IncrementValue(const std::string& category, const std::string& name,
                              std::int64_t delta, std::int64_t defaultValue, bool notify = true);
  // The same for counters, stored as SetHighFrequencyValue does.
  std::int64_t IncrementHighFrequencyValue(const std::string& category, const std::string& name,
                                           std::int64_t delta, std::int64_t defaultValue);
  TSettingVariant GetValue(const std::string& category, const std::string& name,
                           const TSettingVariant& defaultValue) const;
  // Typed reads; a stored value of an incompatible kind raises InvalidCastException.
  std::string GetValueAsString(const std::string& category, const std::string& name,
                               const std::string& defaultValue) const;
  std::int32_t GetValueAsInteger(const std::string& category, const std::string& name,
                                 std::int32_t defaultValue) const;
  std::int64_t GetValueAsInt64(const std::string& category, const std::string& name,
                               std::int64_t defaultValue) const;
  bool GetValueAsBoolean(const std::string& category, const std::string& name,
                         bool defaultValue) const;
  double GetValueAsFloat(const std::string& category, const std::string& name,
                         double defaultValue) const;
  // The stored value only for a date-time setting, else the default.
  TDateTime GetValueAsDateTime(const std::string& category, const std::string& name,
                               TDateTime defaultValue) const;
  // The parsed object of a JSON setting (an empty object when its text does not parse); null
  // for any other setting.
  nlohmann::json GetValueAsJson(const std::string& category, const std::string& name) const;
  bool HasSetting(const std::string& category, const std::string& name) const;
  void RemoveSetting(const std::string& category, const std::string& name);
  void ClearCategory(const std::string& category);
  void Clear();

  bool LoadSettings();
  bool SaveSettings();
  // For an owner about to be unloaded: writes the pending counters and stops the flush timer,
  // which stays off (counters only pend) until StartFlushTimer.
  void StopFlushTimer();
  void StartFlushTimer();
  TSettingsBatch& BatchEdit();
  // {"Category.Name": value, ...} of the listed categories (all when empty), compact.
  std::string ExportToJson(const std::vector<std::string>& categories) const;
  // Applies {"Category.Name": value, ...} with change events; errors are swallowed.
  void ImportFromJson(const std::string& jsonText);

  // The installation identifier: "UID" of the machine's product key, created once.
  static std::string GetUUID();
  // For tests: the generator of new identifiers (empty result or exception: failure; returns the
  // previous generator, nullptr restores the real one) and the process-wide cache.
  static std::function<std::string()> SetUUIDGenerator(std::function<std::string()> generator);
  static void ClearUUIDCache();

  // The catalogue of the system's settings, each with its default.
  bool GetLaunchAtStartup() const;
  bool GetHTTPSFiltering() const;
  void SetHTTPSFiltering(bool value);
  bool GetAutoUpdate() const;
  bool GetAnonymousData() const;
  bool GetOrvaneManager() const;
  bool GetOrvaneManagerAutoHide() const;
  void SetOrvaneManagerAutoHide(bool value);
  bool GetAutoLanguage() const;
  bool GetBankingExcluded() const;
  std::int32_t GetFilterUpdateInterval() const;
  std::int32_t GetSyncVersion() const;
  void SetSyncVersion(std::int32_t value);
  // One step up, with notification; answers the new version.
  std::int32_t IncrementSyncVersion();
  // The browser extensions' origins that the local server answers, separated by blanks.
  std::string GetExtensionOrigins() const;
  bool GetFilterLocalTraffic() const;
  std::string GetExcludedIPRanges() const;
  std::int64_t GetLastFilterUpdated() const;
  void SetLastFilterUpdated(std::int64_t value);
  bool GetAdBlocking() const;
  bool GetTrackers() const;
  bool GetSecurity() const;
  bool GetAnnoyances() const;
  std::int64_t GetRequestsBlocked() const;
  void SetRequestsBlocked(std::int64_t value);
  std::int64_t GetTrackersBlocked() const;
  void SetTrackersBlocked(std::int64_t value);
  std::int64_t GetThreatsBlocked() const;
  void SetThreatsBlocked(std::int64_t value);
  std::int64_t GetBytesBlocked() const;
  void SetBytesBlocked(std::int64_t value);
  // On when any of the four protection switches is on.
  bool GetProtectionEnabled() const;
  // Sets the four switches through the batch, "AdBlocking", "Trackers", "Security",
  // "Annoyances" in this order.
  void SetProtectionEnabled(bool value);
  TGhostSettings GetGhost();
  // The values the privacy edits of each request read, read from the store once and shared
  // until a change other than a counter's (SetHighFrequencyValue). Null while one of them is
  // stored as a kind its getter cannot read: the caller then reads them one at a time and fails
  // where TGhostSettings does.
  std::shared_ptr<const TGhostValues> GetGhostValues();

  // The desktop program's setters and the getters only it reads.
  void SetLaunchAtStartup(bool value);
  void SetAutoUpdate(bool value);
  void SetAnonymousData(bool value);
  void SetOrvaneManager(bool value);
  void SetAutoLanguage(bool value);
  std::string GetLanguage() const;
  void SetLanguage(const std::string& value);
  bool GetDarkTheme() const;
  void SetDarkTheme(bool value);
  void SetBankingExcluded(bool value);
  void SetFilterUpdateInterval(std::int32_t value);
  std::int32_t GetProgramUpdateInterval() const;
  void SetProgramUpdateInterval(std::int32_t value);
  // Unix seconds, read and written with all 64 bits.
  std::int64_t GetLastProgramUpdateCheck() const;
  void SetLastProgramUpdateCheck(std::int64_t value);
  bool GetShowNotifications() const;
  void SetShowNotifications(bool value);
  bool GetShowHints() const;
  void SetShowHints(bool value);
  void SetAdBlocking(bool value);
  void SetTrackers(bool value);
  void SetSecurity(bool value);
  void SetAnnoyances(bool value);
  std::int32_t GetProxyType() const;
  void SetProxyType(std::int32_t value);
  std::string GetProxyHost() const;
  void SetProxyHost(const std::string& value);
  std::string GetProxyPort() const;
  void SetProxyPort(const std::string& value);
  std::string GetProxyUser() const;
  void SetProxyUser(const std::string& value);
  std::string GetProxyPass() const;
  void SetProxyPass(const std::string& value);

 protected:
  virtual bool DoLoadSettings();
  virtual bool DoSaveSettings();

 private:
  // Under FLock: stores the value unless it equals the stored one; the new record or nullptr.
  const TSettingValue* StoreIfChanged(const std::string& category, const std::string& name,
                                      TSettingVariant value, TSettingDataType dataType,
                                      bool highFrequency);
  // Outside FLock: the change event, then the automatic save.
  void Changed(const std::string& category, const std::string& name, const TSettingValue& value);
  void FlushHighFrequency();
  void ReportSave(bool saved);

  std::map<std::string, TSettingValue, std::less<>> FSettings;
  // Re-entrant for the store's own calls; no handler runs while it is held.
  mutable std::recursive_mutex FLock;
  std::shared_ptr<const TGhostValues> FGhostValues;  // under FLock; dropped by each change
  std::unique_ptr<TSettingsBatch> FBatch;
  std::string FUUID;
  std::string FVersion;
  std::string FSettingsFilePath;
  bool FAutoSave = true;
  TSaveRetry* FSaveRetry = nullptr;  // under FLock
  std::string FSaveFailure;          // why the last save failed; under FLock
  std::uint32_t FHighFrequencySaveInterval;
  bool FDirtyHighFrequencySettings = false;
  bool FFlushTimerStopped = false;
  std::unique_ptr<TThreadTimer> FHighFrequencyTimer;  // last: stopped first
};

// Typed access to the "Ghost" privacy settings of a store the caller keeps alive.
class TGhostSettings {
 public:
  explicit TGhostSettings(TSettingsComponent& settings) : FSettings(&settings) {}
  bool GetEnabled() const;
  bool GetDoNotTrack() const;
  bool GetRemoveGHeader() const;
  bool GetHideSearchQueries() const;
  bool GetHideReferrer() const;
  std::string GetHideReferrerString() const;
  bool GetHideUserAgent() const;
  std::string GetHideUserAgentString() const;
  bool GetDestroyCookies() const;
  std::int32_t GetDestroyCookiesTime() const;
  bool GetHideIpAddress() const;
  std::string GetHideIpAddressString() const;
  bool GetDisableChromeReporting() const;
  bool GetDisableTelemetry() const;
  bool GetDisableAdId() const;
  bool GetStripTrackingParams() const;
  std::string GetTrackingParams() const;

  // The desktop program's setters.
  void SetEnabled(bool value);
  void SetDoNotTrack(bool value);
  void SetRemoveGHeader(bool value);
  void SetHideSearchQueries(bool value);
  void SetHideReferrer(bool value);
  void SetHideReferrerString(const std::string& value);
  void SetHideUserAgent(bool value);
  void SetHideUserAgentString(const std::string& value);
  void SetDestroyCookies(bool value);
  void SetDestroyCookiesTime(std::int32_t value);
  void SetHideIpAddress(bool value);
  void SetHideIpAddressString(const std::string& value);
  void SetDisableChromeReporting(bool value);
  void SetDisableTelemetry(bool value);
  void SetDisableAdId(bool value);
  void SetStripTrackingParams(bool value);
  void SetTrackingParams(const std::string& value);

 private:
  TSettingsComponent* FSettings;
};

// The protection switches and the "Ghost" values of the request's privacy edits at one moment,
// with the getters of TGhostSettings.
class TGhostValues {
 public:
  // Throws as the getters of the store do.
  explicit TGhostValues(TSettingsComponent& settings);
  bool GetProtectionEnabled() const { return FProtectionEnabled; }
  bool GetEnabled() const { return FEnabled; }
  bool GetDoNotTrack() const { return FDoNotTrack; }
  bool GetRemoveGHeader() const { return FRemoveGHeader; }
  bool GetHideSearchQueries() const { return FHideSearchQueries; }
  bool GetHideReferrer() const { return FHideReferrer; }
  const std::string& GetHideReferrerString() const { return FHideReferrerString; }
  bool GetHideUserAgent() const { return FHideUserAgent; }
  const std::string& GetHideUserAgentString() const { return FHideUserAgentString; }
  bool GetHideIpAddress() const { return FHideIpAddress; }
  const std::string& GetHideIpAddressString() const { return FHideIpAddressString; }

 private:
  bool FProtectionEnabled;
  bool FEnabled;
  bool FDoNotTrack;
  bool FRemoveGHeader;
  bool FHideSearchQueries;
  bool FHideReferrer;
  std::string FHideReferrerString;
  bool FHideUserAgent;
  std::string FHideUserAgentString;
  bool FHideIpAddress;
  std::string FHideIpAddressString;
};

// The one-setting record of the "SetSetting" command: {"category","name","type","value"}.
// False for a type outside 0 to 5 or a JSON setting without an object value; an invalid
// date-time text raises CustomVeqException.
bool SettingValueFromJson(const nlohmann::ordered_json& obj, TSettingValue& setting);
nlohmann::ordered_json SettingValueToJson(const TSettingValue& setting);

}  // namespace veq
