// The core service's answers to the events of its components: the filter adapter's connection,
// HTTPS-host and log events, the filter manager's list events, the engine's rebuilds, the
// user lists' changes and the saves that failed.

#include <algorithm>
#include <cctype>
#include <exception>
#include <string_view>

#include "core/adapters/http_adapter.h"
#include "core/driver/nfsdk.h"
#include "core/service/core_flags.h"
#include "core/service/core_service.h"
#include "core/service/private_address.h"
#include "foundation/filters/maker_settings.h"
#include "foundation/system/process_utils.h"

namespace veq {

namespace {

// Answers the events of the kit's adapter, the filter manager, the engine and the user lists with
// verdicts, log lines, host messages and engine rebuilds. Connection and host questions are
// settled by asking the rules in VEQEngine, and a connection's verdict is also counted and, while
// request logging is on, reported as a "Log" record. List and user-rule changes lead to
// ReloadEngine, and a finished rebuild comes back through VEQEngineEngineReloaded. That handler
// opens the gate at which AwaitEngine holds the kit's threads, so no connection is judged before
// the first engine is in place or the wait has run out.
const char* BoolText(bool value) { return value ? "True" : "False"; }

std::string FilterText(const IFilter& filter) {
  return "name=" + filter.GetName() + " filterId=" + std::to_string(filter.GetFilterId());
}

// "||host^" or "||host" with no condition: the rule takes every request to the host and its
// subdomains, whatever the path, type or page.
bool CoversWholeHost(const INetworkRule& rule) {
  std::string_view pattern = rule.GetPattern();
  // "||ads.example.com^" loses its "||" and "^", and "ads.example.com" passes the character test.
  // "||example.com/ads" fails on the slash and "||*.example.com" on the star, as such rules may
  // take only part of the requests. A bare "||" or "||^" leaves nothing and is refused too.
  if (!rule.IsSimpleRule() || rule.IsRegexRule() || !pattern.starts_with("||")) return false;
  pattern.remove_prefix(2);
  if (pattern.ends_with('^')) pattern.remove_suffix(1);
  return !pattern.empty() && std::all_of(pattern.begin(), pattern.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

}  // namespace

// No deciding rule means the connection is filtered as usual; an allowlist rule lets it bypass
// filtering and any other rule blocks it. Only a block is counted, under the rule's list, whose
// group picks the counter in CountBlockedRequest.
TConnectionDecision TCoreService::DecideConnection(const std::string& host, std::uint16_t port,
                                                   std::int64_t connectionId,
                                                   const std::string& appFilename) {
  const IMatchingResultPtr result = VEQEngine.MatchHost(host, port, appFilename);
  const INetworkRulePtr rule = result != nullptr ? result->GetBasicResult() : nullptr;
  if (rule == nullptr) return TConnectionDecision::cnFilter;
  const bool allow = rule->IsAllowlist();
  if (!allow) CountBlockedRequest(rule->GetFilterListId(), 1);
  if (RequestLogging) {
    TReportDetails report;
    report.Id = connectionId;
    const std::string portText = std::to_string(port);
    // A colon in the host marks an IPv6 address, which needs brackets to keep the port apart:
    // "::1" with port 443 gives "[::1]:443", while "example.com" gives "example.com:443".
    report.URL =
        host.find(':') == std::string::npos ? host + ":" + portText : "[" + host + "]:" + portText;
    report.RequestType = "Connection";
    report.IsBlocked = !allow;
    report.IsAllowed = allow;
    report.filterId = rule->GetFilterListId();
    report.OriginalRule = rule->GetText();
    BroadcastRecord("Log", report);
  }
  return allow ? TConnectionDecision::cnBypass : TConnectionDecision::cnBlock;
}

void TCoreService::NFSDKFilterAdapterFilterConnection(const IConnectionPtr& connection,
                                                      TConnectionDecision& decision) {
  // Must come before the match: at a start the rules may not be loaded yet, and a connection
  // judged too early would find no rule and miss its block or bypass.
  AwaitEngine();
  decision = DecideConnection(connection->GetRemoteAddress(), connection->GetRemotePort(),
                              static_cast<std::int64_t>(connection->GetEndpointId()),
                              connection->GetAppFilename());
}

bool TCoreService::ProcessHostHTTPS(const std::string& host) {
  // Tested before the settings, so our own host is processed even with HTTPS filtering off. Any
  // other host needs the setting on, must not be a private address and must not be trusted by the
  // HTTPS rules.
  if (host == kSelfHost) return true;
  return FSettings.GetHTTPSFiltering() && !IsPrivateAddress(host) &&
         !HTTPSRules1.IsHostTrusted(host);
}

INetworkRulePtr TCoreService::MatchHostRoot(const std::string& host, const std::string& appFilename,
                                            TRequestType type) {
  TMatchQuery query;
  query.Url = "https://" + (host.find(':') == std::string::npos ? host : "[" + host + "]") + "/";
  query.RequestType = type;
  query.App = appFilename;
  const IMatchingResultPtr result = VEQEngine.MatchRequest(query);
  return result != nullptr ? result->GetBasicResult() : nullptr;
}

// A matching block rule is not enough: it must also cover the whole host. A rule that blocks the
// root but is narrower, by path or condition, leaves the tunnel open, since other requests to the
// host might be allowed. An empty host has nothing to match and is never blocked.
bool TCoreService::IsTunnelBlocked(const std::string& host, const std::string& appFilename) {
  if (host.empty()) return false;
  const INetworkRulePtr rule = MatchHostRoot(host, appFilename, TRequestType::Other);
  return rule != nullptr && !rule->IsAllowlist() && CoversWholeHost(*rule);
}

TTunnelHost TCoreService::JudgeTunnelHost(const std::string& host, const std::string& appFilename) {
  if (IsTunnelBlocked(host, appFilename)) return TTunnelHost::Blocked;
  // The order matters for an empty host: without any rules it is Unfiltered, but as soon as one
  // rule exists it is Filtered, because nothing can be ruled out for an unknown name.
  if (VEQEngine.GetRulesCount() == 0) return TTunnelHost::Unfiltered;
  if (host.empty()) return TTunnelHost::Filtered;
  // Asked as a Document this time, because the question is whether the page itself is allowlisted.
  // An allow rule that is not a document one frees only the requests it matches, so the host stays
  // Filtered.
  const INetworkRulePtr rule = MatchHostRoot(host, appFilename, TRequestType::Document);
  const bool pageAllowed = rule != nullptr && rule->IsAllowlist() && rule->IsDocumentAllowlist();
  return pageAllowed ? TTunnelHost::Unfiltered : TTunnelHost::Filtered;
}

// Only reports the refusal: the seconds go into the texts, and nothing here starts or ends the
// unfiltered period. The log line is written in any case, the host's record only while requests
// are logged.
void TCoreService::LogClientRefused(const std::string& host, int seconds,
                                    const IConnection& connection) {
  const std::string program = connection.GetAppFilename();
  VEQLogger1->Info("[Driver] " + program + " refused the certificate for " + host +
                   "; its connections there pass unfiltered for " + std::to_string(seconds) + " s");
  if (!RequestLogging) return;
  TReportDetails report;
  report.Id = static_cast<std::int64_t>(connection.GetEndpointId());
  report.URL = "https://" + (host.find(':') == std::string::npos ? host : "[" + host + "]") + "/";
  report.RequestType = "Connection";
  report.IsAllowed = true;
  // No rule decided here, so the field that normally holds the rule's text carries the
  // explanation.
  report.OriginalRule =
      program + " refused the certificate: unfiltered for " + std::to_string(seconds) + " s";
  BroadcastRecord("Log", report);
}

// Messages of level 0 are dropped; those of every other level are logged alike as Info.
void TCoreService::NFSDKFilterAdapterLog(int logLevel, const std::string& msg) {
  if (logLevel != 0) VEQLogger1->Info("[Driver] " + msg);
}

void TCoreService::FilterManagerFilterLoaded(bool success) {
  if (success) {
    VEQLogger1->Info("[Filters] Filter list loaded.");
  } else {
    VEQLogger1->Warning(
        "[Filters] Filter list load incomplete; one or more filters failed to load.");
  }
}

void TCoreService::FilterManagerFilterUpdated(std::int32_t updateCount) {
  if (updateCount > 0) {
    VEQLogger1->Info("[FilterUpdate] Filter downloaded: count=" + std::to_string(updateCount));
  }
}

void TCoreService::FilterManagerUpdateComplete(bool success, std::int32_t updatedCount) {
  const std::string count = std::to_string(updatedCount);
  if (success) {
    VEQLogger1->Info("[FilterUpdate] Completed: updated=" + count);
    // Stored in seconds since the Unix epoch, and before the rebuild below, so that the state sent
    // at its end already carries the new time.
    FSettings.SetLastFilterUpdated(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
  } else {
    // Each failed download has been logged with its reason and the next try.
    VEQLogger1->Verbose("[FilterUpdate] Incomplete: updated=" + count +
                        "; last successful update time unchanged.");
  }
  // A partly failed update still rebuilds: with success false and two lists updated, the engine is
  // reloaded but the update time stays. With success false and none updated, only the state is
  // sent.
  if (success || updatedCount > 0) {
    ReloadEngine();  // its end sends the state
  } else {
    SendState();  // with the failure for the desktop program
  }
}

void TCoreService::FilterManagerFilterStatusChanged(const std::vector<IFilterPtr>& filters,
                                                    bool enabled, TFilterStateReason reason) {
  for (const IFilterPtr& filter : filters) {
    switch (reason) {
      case TFilterStateReason::frAutoLanguage:
        VEQLogger1->Info("[Filters] Auto-language detected: language=" + filter->GetCountryCode() +
                         " " + FilterText(*filter) + " enabled=" + BoolText(enabled));
        // The one reason for which the host is sent the filter's details.
        BroadcastRecord("AddFilter", TAddFilter::Create(filter->GetDetails(), true));
        break;
      case TFilterStateReason::frDeleted:
        VEQLogger1->Info("[Filters] Deleted: " + FilterText(*filter));
        break;
      case TFilterStateReason::frCustomAdded:
        VEQLogger1->Info("[Filters] Added: " + FilterText(*filter));
        break;
      case TFilterStateReason::frManualStateChange:
      case TFilterStateReason::frBatchStateChange:
        VEQLogger1->Info("[Filters] State changed: " + FilterText(*filter) +
                         " enabled=" + BoolText(filter->GetEnabled()));
        break;
    }
  }
  // One rebuild after the loop serves the whole batch, however many filters changed.
  ReloadEngine();
  SendState();
}

void TCoreService::VEQEngineEngineReloaded() {
  // exchange returns the earlier value, so the ready line with its timing is logged only for the
  // first engine after a start; later rebuilds skip it. The flag must be set before SendState
  // below, which reports whether the first engine is still awaited.
  if (!FEngineSeen.exchange(true)) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - FStartTime);
    VEQLogger1->Info(
        "[Core] Filtering engine ready: rules=" + std::to_string(VEQEngine.GetRulesCount()) + ", " +
        std::to_string(elapsed.count()) + " ms after the start.");
  }
  FEngineGate.Open();
  TProcessUtils::FlushMemory();
  SendState();
  // Done at every rebuild, not just the first, so FNFSDK must exist before any rebuild can end.
  FNFSDK->ClearAllExceptions();
}

void TCoreService::AwaitEngine() {
  // Wait gives false when its time runs out. The thread then goes on after a warning, so a slow
  // start delays connections but does not hold them for good.
  if (FEngineGate.Wait()) return;
  VEQLogger1->Warning("[Core] The filtering engine was not ready " +
                      std::to_string(kEngineWaitBound.count()) +
                      " s after the start; filtering goes on without waiting for it.");
}

void TCoreService::WhitelistChanged() {
  VEQLogger1->Info("[Rules] Whitelist updated.");
  // Unlike a change of the user rules, this does not call ReloadEngine; the engine is only marked
  // as reloaded.
  VEQEngine.MarkReloaded();
}

void TCoreService::UserRulesChanged() {
  VEQLogger1->Info("[Rules] User rules updated.");
  ReloadEngine();
}

void TCoreService::ApplyFilteredApps() {
  // Never stored and stored empty are different cases: a list the user has emptied is handed over
  // as it is, and the default masks do not return.
  if (!FFilteredApps.IsStored()) {
    FNFSDK->SetFilter(DefaultProcessMasks());
    return;
  }
  FNFSDK->SetFilter(FFilteredApps.GetEnabledPaths(), FFilteredApps.GetDisabledPaths());
}

void TCoreService::SaveFailed(const std::string& file, const std::string& reason) {
  VEQLogger1->Error("[Files] Could not save " + file + " (" + reason +
                    "); the change is kept and the save tried again.");
  // Sent with BroadcastText because the data is a plain sentence, not a JSON record.
  BroadcastText("error", "Could not save " + file + " (" + reason +
                             "). The change is kept and saved as soon as that is possible.");
}

void TCoreService::SavedAfterFailure(const std::string& file) {
  VEQLogger1->Info("[Files] Saved " + file + " after all.");
}

void TCoreService::UpdateFilteredApps() {
  // The new filter goes in before the connections are closed, so that those the programs open
  // again already fall under it.
  ApplyFilteredApps();
  FBrowserConnections.TCPCloseAllBrowserConnectionsByProcesses(FFilteredApps.GetPaths());
  VEQLogger1->Info("[Apps] Filtered apps list updated.");
}

}  // namespace veq
