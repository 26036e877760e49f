#include "core/service/core_service.h"

#include <chrono>
#include <exception>
#include <utility>

#include "core/adapters/filter_adapter.h"
#include "core/adapters/redirector_hosts.h"
#include "core/driver/nfsdk.h"
#include "core/local_proxy/local_proxy.h"
#include "core/service/core_flags.h"
#include "core/service/filter_check_schedule.h"
#include "core/service/ipc_commands.h"
#include "core/service/proxy_addresses.h"
#include "foundation/exceptions.h"
#include "foundation/files/paths.h"
#include "foundation/records/published_addresses.h"
#include "foundation/settings/ghost_policies.h"
#include "foundation/settings/reg_utils.h"
#include "foundation/system/firewall.h"
#include "foundation/system/process_utils.h"
#include "http/filtering/filter_events.h"
#include "http/messages/message_log.h"
#include "kit/abi/veqkit.h"
#include "platform/browsers/browser_utils.h"
#include "platform/certs/trust_log.h"
#include "platform/single_instance.h"

namespace veq {

namespace {

// A filter-manager update still running at stop is cancelled and waited for this long.
constexpr std::chrono::milliseconds kUpdateStopWait{10000};
// Failed saves are looked at this often; each waits out its own pause (TSaveRetry::kBackoff).
constexpr int kSaveRetryTickMs = 1000;
// The kit frees a closed connection's buffers just after it reports the close.
constexpr int kDrainTrimDelayMs = 2;

}  // namespace

const std::vector<std::string>& TCoreService::DefaultProcessMasks() {
  static const std::vector<std::string> masks = {
      "/usr/lib/chromium/chromium",
      "/usr/bin/chromium",
      "/usr/lib/firefox-esr/firefox-esr",
      "/opt/google/chrome/chrome",
  };
  return masks;
}

TCoreService::TCoreService(TCoreBroadcast broadcast, TRandomRange random)
    : FBroadcast(std::move(broadcast)),
      FIpcCommands([this](const std::string& command, const std::string& data) {
        TIpcCommands(*this, data).Execute(command);
      }),
      FRandom(std::move(random)),
      VEQLogger1(std::make_shared<TVEQLogger>()),
      FWhitelist(VEQLogger1),
      FUserRules(VEQLogger1),
      NFSDKFilterAdapter(std::make_shared<TNFSDKFilterAdapter>()),
      FNFSDK(std::make_unique<TNFSDK>(FSystemTask)),
      FFilteredApps(VEQLogger1),
      HTTPSRules1(VEQLogger1) {
  FFilterManager.SetInternetComponent(&VEQInternet);
  FFilterManager.SetAutoSave(true);
  VEQInternet.SetProxyPort("80");
  VEQEngine.SetEnabled(false);
  FUserRules.SetFilterId(999);
  FUserRules.SetFilePath(Paths().CustomRulesFile);

  TNFSDK& nfsdk = *FNFSDK;
  nfsdk.SetEnabled(false);
  nfsdk.SetFilter(DefaultProcessMasks());
  nfsdk.SetSelfRedirectorIPv4(std::string(kSelfRedirectorIPv4));
  nfsdk.SetDriverName(kDefaultDriverName);
  nfsdk.SetFilterHTTPS(true);
  nfsdk.SetFilterLocal(true);
  nfsdk.SetHandler(NFSDKFilterAdapter);
  NFSDKFilterAdapter->SetRequestExpiration(60);

  WireEvents();

  TimerGUIOnline.SetInterval(10000);
  TimerGUIOnline.SetOnTimer([this](TThreadTimer&) { TimerGUIOnlineTimer(); });
  // Pages stream through the kit's threads in pieces, and the kit has their heaps keep what they
  // free: the trimmer hands it back.
  TimerMemoryTrimmer.SetInterval(60000);
  TimerMemoryTrimmer.SetOnTimer([](TThreadTimer&) { TProcessUtils::FlushMemory(); });
  TimerDrainTrim.SetInterval(kDrainTrimDelayMs);
  TimerDrainTrim.SetOnTimer([](TThreadTimer& timer) {
    TProcessUtils::FlushMemory();
    timer.SetEnabled(false);
  });
  TimerSendBlockedStats.SetInterval(1000);
  TimerSendBlockedStats.SetOnTimer([this](TThreadTimer&) { SendBlockedStats(); });
  TimerFilterCheck.SetInterval(1000);
  TimerFilterCheck.SetOnTimer([this](TThreadTimer&) { TimerFilterCheckTimer(); });
  TimerSaveRetry.SetInterval(kSaveRetryTickMs);
  TimerSaveRetry.SetOnTimer([this](TThreadTimer&) { FSaveRetry.RetryDue(); });
  TimerGUIOnline.SetEnabled(true);
  TimerMemoryTrimmer.SetEnabled(true);
  TimerSendBlockedStats.SetEnabled(true);
  TimerSaveRetry.SetEnabled(true);
}

TCoreService::~TCoreService() {
  Stop();
  // Nothing may call back into a half-destroyed service.
  VEQEngine.OnEngineReloaded = nullptr;
  FSettings.OnSettingChanged = nullptr;
  FFilterManager.OnFilterLoaded = nullptr;
  FFilterManager.OnFilterUpdated = nullptr;
  FFilterManager.OnFilterStatusChanged = nullptr;
  FFilterManager.OnUpdateComplete = nullptr;
}

void TCoreService::WireEvents() {
  FFilterManager.OnFilterLoaded = [this](TVEQFilterManager&, bool success) {
    FilterManagerFilterLoaded(success);
  };
  FFilterManager.OnFilterUpdated = [this](TVEQFilterManager&, std::int32_t count) {
    FilterManagerFilterUpdated(count);
  };
  FFilterManager.OnFilterStatusChanged = [this](TVEQFilterManager&,
                                                const std::vector<IFilterPtr>& filters,
                                                bool enabled, TFilterStateReason reason) {
    FilterManagerFilterStatusChanged(filters, enabled, reason);
  };
  FFilterManager.OnUpdateComplete = [this](TVEQFilterManager&, bool success, std::int32_t updated) {
    FilterManagerUpdateComplete(success, updated);
  };
  VEQEngine.OnEngineReloaded = [this](TVEQEngine&) { VEQEngineEngineReloaded(); };
  FSettings.OnSettingChanged = [this](TSettingsComponent&, const std::string& category,
                                      const std::string& name, const TSettingValue& value) {
    SettingsSettingChanged(category, name, value);
  };
  FWhitelist.OnChanged = [this](TStringListBase&) { WhitelistChanged(); };
  FUserRules.OnChanged = [this](TStringListBase&) { UserRulesChanged(); };
  FSaveRetry.OnFailed = [this](const std::string& file, const std::string& reason) {
    SaveFailed(file, reason);
  };
  FSaveRetry.OnSaved = [this](const std::string& file) { SavedAfterFailure(file); };
  FWhitelist.SetSaveRetry(&FSaveRetry);
  FUserRules.SetSaveRetry(&FSaveRetry);
  FFilteredApps.SetSaveRetry(&FSaveRetry);
  HTTPSRules1.SetSaveRetry(&FSaveRetry);
  FSettings.SetSaveRetry(&FSaveRetry);

  TNFSDKFilterAdapter& adapter = *NFSDKFilterAdapter;
  adapter.SetOnLog(
      [this](int level, const std::string& msg) { NFSDKFilterAdapterLog(level, msg); });
  adapter.SetOnProcessHostHTTPS([this](TNFSDKHttpAdapter&, const std::string& host,
                                       bool& isAllowed) { isAllowed = ProcessHostHTTPS(host); });
  adapter.SetOnProcessTunnelHost([this](TNFSDKHttpAdapter&, const std::string& host,
                                        const IConnectionPtr& connection, TTunnelHost& verdict) {
    verdict = JudgeTunnelHost(host, connection->GetAppFilename());
  });
  adapter.SetOnClientRefused(
      [this](TNFSDKHttpAdapter&, const std::string& host, int seconds,
             const IConnectionPtr& connection) { LogClientRefused(host, seconds, *connection); });
  // A burst's buffers go back to the system when it ends, not at the next minute's trim.
  adapter.SetOnDrained([this] { TimerDrainTrim.SetEnabled(true); });
  adapter.SetOnFilterConnection(
      [this](TNFSDKAdapter&, const IConnectionPtr& connection, TConnectionDecision& decision) {
        NFSDKFilterAdapterFilterConnection(connection, decision);
      });
  adapter.SetOnFilterRequest([this](TNFSDKFilterAdapter&, const IHttpTransactionPtr& transaction,
                                    TFilterDecision& decision, IBlockResponsePtr& blockResponse,
                                    const IFilterContextPtr& context, bool isPartialData) {
    AwaitEngine();
    FilterRequestEvent(*this, transaction, decision, blockResponse, context, isPartialData);
  });
  adapter.SetOnFilterResponse([this](TNFSDKFilterAdapter&, const IHttpTransactionPtr& transaction,
                                     TFilterDecision& decision, IBlockResponsePtr& blockResponse,
                                     const IFilterContextPtr& context, bool isPartialData) {
    AwaitEngine();
    FilterResponseEvent(*this, transaction, decision, blockResponse, context, isPartialData);
  });
}

void TCoreService::Initialize() {
  FSystemTask.Start();
  FStartTime = std::chrono::steady_clock::now();
  FEngineSeen = false;
  FEngineGate.Close();
  VEQEngine.Start();
  // What the last stop halted.
  VEQLogger1->StartFlushTimer();
  FSettings.StartFlushTimer();
  NFSDKFilterAdapter->SetCleanupEnabled(true);
  // A desktop program that runs already gets its pages scripted from the start, not from the
  // timer's first tick.
  GuiOnline = TSingleInstance::AnyUserActive();
  TimerGUIOnline.SetEnabled(true);
  TimerMemoryTrimmer.SetEnabled(true);
  TimerSendBlockedStats.SetEnabled(true);
  TimerSaveRetry.SetEnabled(true);
  try {
    PrepareSystem();
  } catch (const std::exception& e) {
    VEQLogger1->Error("[Core] Initialize failed: " + ErrorText(e));
    FEngineGate.Open();
    throw;
  }
  try {
    Setup();
    FStarted = true;
  } catch (const std::exception& e) {
    VEQLogger1->Error("[Core] Setup failed: " + ErrorText(e));
    FEngineGate.Open();
    throw;
  }
  BroadcastText("InitAcc", "");
}

void TCoreService::PrepareSystem() {
  TFirewallUtils::AddToFirewall();
  TVEQPath::CleanTempFolder();
}

// The kit starts as early as it can, on the settings, the applications list and the local
// server's ports: the lists load and the engine builds while it already takes connections,
// which wait for the engine (AwaitEngine).
void TCoreService::Setup() {
  FSettings.SetSettingsFilePath(Paths().SettingsFile);
  FSettings.LoadSettings();
  ApplyHTTPSPolicy();

  TNFSDK& nfsdk = *FNFSDK;
  nfsdk.SetLogger(VEQLogger1);
  VEQEngine.SetLog(VEQLogger1);
  THttpMessageLog::Set(VEQLogger1);
  TTrustLog::Set(VEQLogger1);
  nfsdk.SetFilterHTTPS(FSettings.GetHTTPSFiltering());
  nfsdk.SetFilterLocal(FSettings.GetFilterLocalTraffic());
  nfsdk.SetExcludedIPRanges(FSettings.GetExcludedIPRanges());
  ApplyFilteredApps();
  // Before the kit: it diverts the self host's connections to the server's ports.
  SetupLocalProxy();
  nfsdk.SetOnDomainCertGenerated([this](const std::string&) {
    if (FLocalProxy->Ports().PortV4SSL == 0) FLocalProxy->SetupLocalProxy();
  });
  nfsdk.SetEnabled(true);
  // For the users outside the group, whom the pipe does not tell.
  try {
    PublishProxyAddresses(ExplicitProxyAddresses());
    FAddressesPublished = true;
  } catch (const std::exception& e) {
    VEQLogger1->Warning("[Core] The proxy's addresses are not published: " + ErrorText(e));
  }
  // On the system task, after the kit's own import: a root in place already changes nothing.
  if (FSettings.GetHTTPSFiltering()) RequestRootsChange();

  StartFilterUpdates();
  MigrateAutoCircumvention();
  ReloadEngine();
  TGhostPolicies(FSettings, VEQLogger1).ApplyGhostPolicies();
  if (FSettings.GetAutoUpdate()) RequestUpdaterTask();
}

void TCoreService::ApplyHTTPSPolicy() {
  FHTTPSPolicyEnforced = false;
  std::int32_t policy = -1;
  try {
    if (IRegUtilsPtr policies = OpenProductRegistry(2, true)) {
      policy = policies->getRegSetting("HTTPSFiltering", std::int32_t{-1});
    }
  } catch (const std::exception&) {
    return;  // the user's own setting stays
  }
  if (policy != 0 && policy != 1) return;
  FSettings.SetHTTPSFiltering(policy == 1);
  FHTTPSPolicyEnforced = true;
  VEQLogger1->Info(policy == 1 ? "[Settings] HTTPS filtering enforced by policy: enabled."
                               : "[Settings] HTTPS filtering enforced by policy: disabled.");
}

void TCoreService::SetupLocalProxy() {
  // A fresh server per start: the last one was stopped for good.
  FLocalProxy = std::make_unique<TLocalProxy>(FLocalProxyHost, FLocalProxyHost);
  FLocalProxy->SetupLocalProxy();
}

void TCoreService::MigrateAutoCircumvention() {
  if (!FSettings.HasSetting("Filters", "AutoCircumvention")) return;
  if (!FSettings.GetValueAsBoolean("Filters", "AutoCircumvention", true)) {
    FFilterManager.SetFilterEnabled(21, false);
    VEQLogger1->Info("[Core] Migrated AutoCircumvention=false to filterId=21 disabled.");
  }
  FSettings.RemoveSetting("Filters", "AutoCircumvention");
}

void TCoreService::StartFilterUpdates() {
  FFilterManager.SetLogger(VEQLogger1);
  VEQInternet.SetLogger(VEQLogger1);
  FFilterManager.LoadFilters();
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  TimerFilterCheck.SetInterval(InitialFilterCheckInterval(FSettings.GetLastFilterUpdated(), now));
  TimerFilterCheck.SetEnabled(true);
}

void TCoreService::TimerFilterCheckTimer() {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  switch (FilterCheckAction(FSettings.GetLastFilterUpdated(), FSettings.GetFilterUpdateInterval(),
                            now, FFilterManager.LastDownloadFailure().time != 0)) {
    case TFilterCheckAction::None:
      return;
    case TFilterCheckAction::CheckNow: {
      // The wait before the next try should this one fail, taken before it can fail.
      const std::chrono::milliseconds retry = FFilterManager.RetryDelay();
      FFilterManager.CheckForUpdates(false);
      TimerFilterCheck.SetInterval(static_cast<int>(retry.count()));
      return;
    }
    case TFilterCheckAction::CheckHourly:
      TimerFilterCheck.SetInterval(kFilterCheckHourlyMs);
      return;
  }
}

void TCoreService::TimerGUIOnlineTimer() {
  GuiOnline = TSingleInstance::AnyUserActive();
  if (!FStarted) return;
  FSystemTask.Post("new databases", [this] { PassNewDatabases(); });
  // Set before the start's end, the server stays until the next start; the timer ends first.
  FLocalProxy->EndExpiredAllowlistQuestions();
}

void TCoreService::ReloadEngine() {
  if (!FSettings.GetProtectionEnabled()) {
    VEQEngine.SetFilters({});
    VEQEngine.SetEnabled(true);
    VEQEngine.Reload();
    return;
  }
  const bool adBlocking = FSettings.GetAdBlocking();
  const bool trackers = FSettings.GetTrackers();
  const bool security = FSettings.GetSecurity();
  const bool annoyances = FSettings.GetAnnoyances();
  std::vector<TFilterInfo> filters;
  for (const IFilterPtr& filter : FFilterManager.GetEnabledFilters()) {
    bool taken = true;
    switch (filter->GetGroupId()) {
      case 1:
      case 4:
        taken = adBlocking;
        break;
      case 2:
        taken = trackers;
        break;
      case 3:
        taken = security;
        break;
      case 5:
        taken = annoyances;
        break;
      default:
        break;
    }
    if (!taken) continue;
    // Lists the user added from any address may not put scripts into pages.
    const bool trusted = filter->GetFilterId() < kFirstCustomFilterId;
    filters.push_back({filter->GetFilterId(), filter->GetFilePath(), trusted});
  }
  VEQEngine.SetFilters(std::move(filters));
  VEQEngine.SetEnabled(true);
  VEQEngine.Reload(FUserRules.CreateRuleList());
}

void TCoreService::Stop() {
  // A tool that hangs ends now, and the system task with it; what still waits there is dropped.
  TProcessUtils::CancelToolRuns();
  for (const std::string& job : FSystemTask.Stop()) {
    VEQLogger1->Warning("[Core] Not done at stop: " + job + ".");
  }
  // The pass's workers end at their next run, and post nothing more.
  TBrowserUtils::AwaitNewDatabasesPass();
  // No kit thread may stay held: the kit joins them all below.
  FEngineGate.Open();
  if (FLocalProxy != nullptr) FLocalProxy->Stop();
  VEQEngine.Shutdown(10000);
  VEQEngine.SetEnabled(false);
  // The closing passes call the kit, which is unloaded next.
  FBrowserConnections.Join();
  FNFSDK->SetEnabled(false);
  if (std::exchange(FAddressesPublished, false)) PublishProxyAddresses({});
  FStarted = false;

  StopTimers();
  NFSDKFilterAdapter->SetCleanupEnabled(false);
  FFilterManager.CancelUpdate();
  if (!FFilterManager.WaitForUpdate(kUpdateStopWait)) {
    VEQLogger1->Warning("[Core] Filter update still running at stop.");
  }
  FSettings.StopFlushTimer();
  FlushFailedSaves();
  VEQLogger1->StopFlushTimer();
  // The program-wide logs outlive the service (the install steps' work in stores and homes), not
  // its logger.
  THttpMessageLog::Set(nullptr);
  TTrustLog::Set(nullptr);
  // Nothing of the core runs any more: the process may run tools again, a new start included.
  TProcessUtils::AllowToolRuns();
}

void TCoreService::FlushFailedSaves() {
  for (const auto& [file, reason] : FSaveRetry.Flush()) {
    VEQLogger1->Error("[Files] Not saved at stop: " + file + " (" + reason + ")");
  }
}

void TCoreService::StopTimers() {
  TimerGUIOnline.SetEnabled(false);
  TimerMemoryTrimmer.SetEnabled(false);
  TimerDrainTrim.SetEnabled(false);
  TimerSendBlockedStats.SetEnabled(false);
  TimerFilterCheck.SetEnabled(false);
  TimerSaveRetry.SetEnabled(false);
}

void TCoreService::HandleIpcCommand(const std::string& command, const std::string& data) {
  GuiOnline = true;
  if (!FIpcCommands) return;
  try {
    FIpcCommands(command, data);
  } catch (const std::exception& e) {
    VEQLogger1->Error("[IPC] Failed to handle command " + command + ": " + ErrorText(e));
  }
}

void TCoreService::CloseBrowserConnections() {
  if (FNFSDK->GetEnabled()) FBrowserConnections.TCPCloseAllBrowserConnections();
}

bool TCoreService::IsGuiOnline() { return GuiOnline.load(); }
bool TCoreService::IsRequestLogging() { return RequestLogging.load(); }

std::string TCoreService::BlockPageTemplate() { return VEQResourceBlockPage.GetResourceAsString(); }
std::string TCoreService::InjectScriptTemplate() {
  return VEQResourceInjectJS.GetResourceAsString();
}
bool TCoreService::MayChangeSettings(std::uint32_t userId) {
  // Never the process found behind the connection: it may have become a set-user-id program
  // since, or its id gone to another process.
  return userId != NF_NO_USER && FPeerPolicy(UserCredentials(static_cast<uid_t>(userId)));
}

std::string TCoreService::ManagerScript() { return VEQResourceManager.GetResourceAsString(); }

}  // namespace veq
