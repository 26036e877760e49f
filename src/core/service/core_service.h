#pragma once
// TCoreService: the one object that owns every component of the core library (filter manager,
// download client, engine, user lists, settings store, driver-kit component and its filter
// adapter, local server, embedded resources, logger, HTTPS exclusions, timers). It runs the
// start and stop sequences, rebuilds the engine, schedules list updates, counts blocked items
// and sends every message to the host through the broadcaster it is given. It serves the HTTP
// filtering pipeline as its ICoreServices.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/connections/browser_connections.h"
#include "core/connections/connection.h"
#include "core/serial_task.h"
#include "core/service/blocked_bytes.h"
#include "core/service/core_local_proxy_host.h"
#include "core/service/engine_ready_gate.h"
#include "core/veq_resource.h"
#include "engine/user/filtered_apps.h"
#include "engine/user/https_rules.h"
#include "engine/user/user_rules.h"
#include "engine/user/whitelist.h"
#include "engine/veq_engine.h"
#include "foundation/diagnostics/veq_logger.h"
#include "foundation/files/save_retry.h"
#include "foundation/filters/filter_manager.h"
#include "foundation/net/internet_component.h"
#include "foundation/records/ipc_records.h"
#include "foundation/records/report_details.h"
#include "foundation/settings/settings_component.h"
#include "foundation/thread_timer.h"
#include "http/filtering/core_services.h"
#include "http/filtering/filter_block_counter.h"
#include "http/filtering/frame_sources.h"
#include "http/filtering/page_secrets.h"
#include "http/html/html_filter_host.h"
#include "platform/peer_policy.h"

namespace veq {

class TNFSDK;
class TNFSDKFilterAdapter;
enum class TTunnelHost;
class TLocalProxy;

// Sends one message (command and data text) to the host; called from any core thread.
using TCoreBroadcast = std::function<void(std::string_view command, std::string_view data)>;
// Runs one IPC command with its JSON text; may raise.
using TIpcCommandRunner = std::function<void(const std::string& command, const std::string& data)>;
// The clock that times the application of a setting change.
using TStopwatch = std::function<std::chrono::steady_clock::time_point()>;

class TCoreService final : public ICoreServices {
 public:
  // How long the kit's filtering threads wait at a start for the first engine.
  static constexpr std::chrono::seconds kEngineWaitBound{10};
  // The process masks filtered while no applications list was ever stored: the programs
  // Debian's Chromium, Firefox ESR and Google Chrome run as, and Chromium's launcher script
  // (by which the kit takes any program of its name).
  static const std::vector<std::string>& DefaultProcessMasks();

  // The components with their settings; the three always-on timers start. The data folder
  // (TVEQPath) is set before.
  explicit TCoreService(TCoreBroadcast broadcast, TRandomRange random = DefaultRandomRange());
  ~TCoreService() override;
  TCoreService(const TCoreService&) = delete;
  TCoreService& operator=(const TCoreService&) = delete;

  // The start sequence; logs and raises on failure. The kit's filtering threads wait (up to
  // kEngineWaitBound) from its beginning until the first engine is in place.
  void Initialize();
  void Setup();
  void PrepareSystem();
  void StartFilterUpdates();
  void ReloadEngine();
  // The stop sequence; afterwards no thread of the core runs until the next Initialize.
  void Stop();
  // Stops the five timers (Stop's first step; tests tick by hand).
  void StopTimers();
  bool Started() const { return FStarted.load(); }
  bool HTTPSPolicyEnforced() const { return FHTTPSPolicyEnforced.load(); }

  // Marks the desktop program online and runs the command through the runner (none: dropped);
  // a failure is logged, never raised.
  void HandleIpcCommand(const std::string& command, const std::string& data);
  // Set before the start; TIpcCommands by default.
  void SetIpcCommands(TIpcCommandRunner runner) { FIpcCommands = std::move(runner); }
  // The settings store's change event: applies the change under FSettingsLock and logs one that
  // took long (setting_changes.cpp).
  void SettingsSettingChanged(const std::string& category, const std::string& name,
                              const TSettingValue& value);
  // For tests, before the store is shared between threads.
  void SetStopwatch(TStopwatch stopwatch) { FStopwatch = std::move(stopwatch); }
  // A message whose data is plain text, such as the empty data of "InitAcc".
  void BroadcastText(std::string_view command, std::string_view data);
  void BroadcastRecord(std::string_view command, const TAddFilterResult& value);
  void BroadcastRecord(std::string_view command, const TReportDetails& value);
  void BroadcastRecord(std::string_view command, const TAllBlocked& value);
  void BroadcastRecord(std::string_view command, const TStateSetTo& value);
  void BroadcastRecord(std::string_view command, const TAddFilter& value);
  void BroadcastRecord(std::string_view command, const TRootsProgress& value);
  void SendState();
  void SendBlockedStats();
  std::int64_t EstimateBlockedBytes();
  // One filter-check tick.
  void TimerFilterCheckTimer();
  // One GUI-online tick: whether a desktop program runs; then, once started, a pass on the
  // system task that puts the root certificates into browser databases made since (a new user,
  // a browser's first run) while HTTPS filtering is on, cheap when there are none; and the end
  // of the pages' questions to the desktop programs whose time has passed.
  void TimerGUIOnlineTimer();
  // The roots into or out of the trust stores and browser databases as HTTPS filtering now
  // stands, on the system task; returns at once. The desktop programs are told "RootsProgress"
  // at once, working, and again when the last change asked for has ended, with the stores it
  // did not reach.
  void RequestRootsChange();
  // The last "RootsProgress" to the desktop programs again, for one that just connected.
  void SendRootsProgress();
  // The updater task registered or deleted as automatic updates now stand, on the system task.
  void RequestUpdaterTask();
  // Where the trust stores, browser databases and systemctl are worked on: never on the
  // settings path, the timers or a connection's thread (system_jobs.cpp).
  TSerialTask& SystemTask() { return FSystemTask; }
  // The saves of the user's lists and settings that failed, tried again by a timer of their
  // own; each file's first failure is told to the host as an "error" message.
  TSaveRetry& SaveRetry() { return FSaveRetry; }
  int FilterCheckInterval() const { return TimerFilterCheck.Interval(); }

  // Event handlers (core_service_handlers.cpp).
  TConnectionDecision DecideConnection(const std::string& host, std::uint16_t port,
                                       std::int64_t connectionId, const std::string& appFilename);
  bool ProcessHostHTTPS(const std::string& host);
  // Whether a rule blocks every request to the host: a connection that passes it undecrypted
  // (a tunnel, or one the kit gave up intercepting) is refused, as its requests would be.
  bool IsTunnelBlocked(const std::string& host, const std::string& appFilename);
  // Blocked as above; Unfiltered when no rule can take a request to the host (no rules at all,
  // or the site allowlisted as a page); Filtered otherwise.
  TTunnelHost JudgeTunnelHost(const std::string& host, const std::string& appFilename);
  // The filter log's entry for a program that refused our certificate for the host.
  void LogClientRefused(const std::string& host, int seconds, const IConnection& connection);
  // Hands the applications list to the kit, and closes the listed programs' connections.
  void UpdateFilteredApps();
  void FilterManagerFilterLoaded(bool success);
  void FilterManagerFilterUpdated(std::int32_t updateCount);
  void FilterManagerFilterStatusChanged(const std::vector<IFilterPtr>& filters, bool enabled,
                                        TFilterStateReason reason);
  void FilterManagerUpdateComplete(bool success, std::int32_t updatedCount);
  void VEQEngineEngineReloaded();
  void WhitelistChanged();
  void UserRulesChanged();
  void SaveFailed(const std::string& file, const std::string& reason);
  void SavedAfterFailure(const std::string& file);
  void NFSDKFilterAdapterLog(int logLevel, const std::string& msg);
  void NFSDKFilterAdapterFilterConnection(const IConnectionPtr& connection,
                                          TConnectionDecision& decision);

  // ICoreServices.
  TVEQEngine& Engine() override { return VEQEngine; }
  TSettingsComponent& Settings() override { return FSettings; }
  IWhitelist& Whitelist() override { return FWhitelist; }
  THTTPSRules& HttpsRules() override { return HTTPSRules1; }
  TVEQFilterManager& FilterManager() override { return FFilterManager; }
  IFilterBlockCounter& BlockCounter() override { return FBlockCounter; }
  ILogPtr Log() override { return VEQLogger1; }
  bool IsGuiOnline() override;
  bool IsRequestLogging() override;
  IHtmlFilterHost& HtmlFilterHost() override { return FHtmlFilterHost; }
  std::string GetPageToken(std::string_view pageUrl) override {
    return FPageSecrets.PageToken(pageUrl);
  }
  TPageSecrets& PageSecrets() override { return FPageSecrets; }
  bool MayChangeSettings(std::uint32_t userId) override;
  TFrameSources& FrameSources() override { return FFrameSources; }
  std::string BlockPageTemplate() override;
  std::string InjectScriptTemplate() override;
  void CountBlockedRequest(std::int32_t filterId, std::int32_t count) override;
  void ReportRequest(const IHttpTransaction& transaction, const IBlockResponsePtr& blockResponse,
                     const INetworkRulePtr& rule, const IFilterMatchPtr& match,
                     const IFilterContextPtr& context) override;

  TUserRules& UserRules() { return FUserRules; }
  TFilteredApps& FilteredApps() { return FFilteredApps; }
  TNFSDK& NFSDK() { return *FNFSDK; }
  TBrowserConnections& BrowserConnections() { return FBrowserConnections; }
  // Closes the browsers' web connections on a pass of its own while the kit runs (before, none
  // is intercepted); the passes never overlap the kit's loading or unloading.
  void CloseBrowserConnections();
  TVEQLogger& Logger() { return *VEQLogger1; }
  std::string ManagerScript();
  TLocalProxy* LocalProxy() { return FLocalProxy.get(); }

 private:
  void WireEvents();
  void ApplyHTTPSPolicy();
  // The stored applications list to the kit's process filter: its switched-on programs filtered,
  // its switched-off ones passed by the explicit proxy; the default masks while none is stored.
  void ApplyFilteredApps();
  // Holds the calling kit thread while a start waits for its first engine.
  void AwaitEngine();
  void MigrateAutoCircumvention();
  // The deciding rule for a request of `type` to the host's root.
  INetworkRulePtr MatchHostRoot(const std::string& host, const std::string& appFilename,
                                TRequestType type);
  // The system task's jobs (system_jobs.cpp).
  void ChangeRoots();
  void PassNewDatabases();
  void UpdateUpdaterTask();
  void SetupLocalProxy();
  void Broadcast(std::string_view command, const nlohmann::ordered_json& value);
  // The saves still failing at stop are tried once more; what stays unsaved is logged.
  void FlushFailedSaves();
  void WarnBroadcastFailed(std::string_view command, const std::exception& error);

  TCoreBroadcast FBroadcast;
  TIpcCommandRunner FIpcCommands;
  TRandomRange FRandom;
  // The logger comes first: every other component logs through it from its creation.
  std::shared_ptr<TVEQLogger> VEQLogger1;
  // Before the components that report to it, so that it outlives their saves.
  TSaveRetry FSaveRetry;
  // Before the kit component, which imports its root on it; stopped first by Stop.
  TSerialTask FSystemTask;
  TVEQInternetComponent VEQInternet;
  TVEQFilterManager FFilterManager;
  TVEQEngine VEQEngine;
  TWhitelist FWhitelist;
  TUserRules FUserRules;
  TSettingsComponent FSettings;
  std::shared_ptr<TNFSDKFilterAdapter> NFSDKFilterAdapter;
  std::unique_ptr<TNFSDK> FNFSDK;
  TCoreLocalProxyHost FLocalProxyHost{*this};
  std::unique_ptr<TLocalProxy> FLocalProxy;
  TVEQResource VEQResourceInjectJS{"veq"};
  TVEQResource VEQResourceBlockPage{"blockpage"};
  TVEQResource VEQResourceManager{"manager"};
  TFilteredApps FFilteredApps;
  THTTPSRules HTTPSRules1;
  TFilterBlockCounter FBlockCounter;
  TPageSecrets FPageSecrets;
  const TPeerPolicy FPeerPolicy = DefaultPeerPolicy();
  TFrameSources FFrameSources;
  TServiceHtmlFilterHost FHtmlFilterHost{*this};

  TEngineReadyGate FEngineGate{kEngineWaitBound};
  std::chrono::steady_clock::time_point FStartTime;  // of the last Initialize
  std::atomic<bool> FEngineSeen = true;              // since the last Initialize

  TAllBlocked FLastStats;  // only the blocked-stats timer uses it
  // The roots' change as last told, and the changes asked for so far: a job that ends while a
  // later one waits leaves the progress working.
  std::mutex FRootsLock;
  TRootsProgress FRootsProgress;     // under FRootsLock
  std::uint64_t FRootsRequests = 0;  // under FRootsLock
  std::atomic<bool> FHTTPSPolicyEnforced = false;
  std::atomic<bool> FStarted = false;
  // The proxy's addresses lie in the run folder for every user: this start wrote them.
  bool FAddressesPublished = false;
  // One setting change applies at a time; never taken again on the same thread. Lock order:
  // FSettingsLock, then the settings store's lock, then the components' own; the store raises
  // its events outside its lock, and no timer or job of FSystemTask takes FSettingsLock.
  std::mutex FSettingsLock;
  TStopwatch FStopwatch = [] { return std::chrono::steady_clock::now(); };
  TBrowserConnections FBrowserConnections;

  // Last: their ticks use everything above, and they stop first.
  TThreadTimer TimerGUIOnline;
  TThreadTimer TimerMemoryTrimmer;
  // Started when the last connection closes; trims once, after the kit has freed what it held.
  TThreadTimer TimerDrainTrim;
  TThreadTimer TimerSendBlockedStats;
  TThreadTimer TimerFilterCheck;
  TThreadTimer TimerSaveRetry;
};

}  // namespace veq
