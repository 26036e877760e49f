/*
 * Turns a command name and its JSON text into one handler call that acts on the core service. The
 * constructor parses the text, Execute looks the name up, and a handler that takes a payload first
 * passes it through its Read function, so a TPayloadError leaves before a change is made. That
 * error ends in Refuse, except in AddFilter, which catches it itself and answers with a record.
 * Besides the service, handlers touch the flags GuiOnline and RequestLogging.
 */
#include "core/service/ipc_commands.h"

#include <array>
#include <exception>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/driver/nfsdk.h"
#include "core/local_proxy/local_proxy.h"
#include "core/service/core_flags.h"
#include "core/service/core_service.h"
#include "core/service/ipc_payloads.h"
#include "foundation/exceptions.h"
#include "foundation/records/ipc_records.h"
#include "foundation/settings/reg_utils.h"
#include "foundation/text/json_reader.h"
#include "rules/url/url_utils.h"

namespace veq {

namespace {

using TCommandHandler = void (TIpcCommands::*)();

}  // namespace

TIpcCommands::TIpcCommands(TCoreService& service, std::string jsonText)
    : FService(service), FJsonText(std::move(jsonText)) {
  FJson = ReadJson<nlohmann::json>(FJsonText, false);
  // A null value is not an object, so the Read functions refuse it as "the payload is not a JSON
  // object"; commands that take no payload run all the same.
  if (FJson.is_discarded()) FJson = nullptr;
}

void TIpcCommands::Execute(const std::string& commandName) {
  // The array size must equal the number of entries: a surplus slot would hold an empty name and a
  // null handler, and an empty command name would then call it.
  static const std::array<std::pair<std::string_view, TCommandHandler>, 18> kCommands = {{
      {"SetSetting", &TIpcCommands::SetSetting},
      {"SetCustomRules", &TIpcCommands::SetCustomRules},
      {"SetFilterState", &TIpcCommands::SetFilterState},
      {"SetWhitelistRules", &TIpcCommands::SetWhitelistRules},
      {"RemoveFilter", &TIpcCommands::RemoveFilter},
      {"AddFilter", &TIpcCommands::AddFilter},
      {"AddFilteredApps", &TIpcCommands::AddFilteredApps},
      {"EditFilteredApp", &TIpcCommands::EditFilteredApp},
      {"Quit", &TIpcCommands::Quit},
      {"QuitForce", &TIpcCommands::QuitForce},
      {"Init", &TIpcCommands::Init},
      {"InitClient", &TIpcCommands::InitClient},
      {"SetLogging", &TIpcCommands::SetLogging},
      {"ReinstallCertificate", &TIpcCommands::ReinstallCertificate},
      {"CheckFiltersUpdate", &TIpcCommands::CheckFiltersUpdate},
      {"SetHTTPSExclusion", &TIpcCommands::SetHTTPSExclusion},
      {"ShowMainForm", &TIpcCommands::ShowMainForm},
      {"ConfirmAllowlist", &TIpcCommands::ConfirmAllowlist},
  }};
  for (const auto& [name, handler] : kCommands) {
    if (name != commandName) continue;
    // Only payload errors are caught here; whatever else a handler throws passes through Execute
    // to its caller.
    try {
      (this->*handler)();
    } catch (const TPayloadError& e) {
      Refuse(commandName, e);
    }
    return;
  }
}

// The text says that nothing was changed, which holds only while handlers finish reading and
// checking before their first change. A new handler has to keep that order.
void TIpcCommands::Refuse(const std::string& commandName, const TPayloadError& error) {
  FService.Log()->Warning("[IPC] Refused " + commandName + ": " + error.what());
  FService.BroadcastText(
      "error",
      "The command " + commandName + " was refused and nothing was changed: " + error.what() + ".");
}

void TIpcCommands::NotifyExtensionUpdate() {
  // The proxy pointer may be null; the notice is then dropped, with no log line.
  if (TLocalProxy* proxy = FService.LocalProxy()) proxy->NotifyExtensionUpdate();
}

void TIpcCommands::SetSetting() {
  // Ordered, so that a JSON value keeps its members' order.
  TSettingValue setting = ReadSetSettingPayload(ReadJson<nlohmann::ordered_json>(FJsonText, false));
  // Runs before the policy test, so a value of the wrong kind is refused even where the toggle is
  // blocked anyway.
  CheckSettingKind(FService.Settings().GetValue(setting.Category, setting.Name, {}), setting);
  // The policy holds back this one setting, for switching on as well as off. The command ends with
  // a log line and sends no answer.
  if (FService.HTTPSPolicyEnforced() && setting.Category == "App" &&
      setting.Name == "HTTPSFiltering") {
    FService.Log()->Info("[Settings] HTTPS filtering toggle blocked by policy.");
    return;
  }
  FService.Settings().SetValue(setting.Category, setting.Name, std::move(setting.Value),
                               setting.DataType);
}

void TIpcCommands::SetCustomRules() {
  const TSetCustomRules record = ReadSetCustomRulesPayload(FJson);
  FService.Log()->Info("[Rules] Custom rules updated: count=" +
                       std::to_string(record.rules.size()));
  // The items go in before the notice, so that an extension that reacts at once finds the new
  // rules.
  FService.UserRules().SetItems(record.rules);
  NotifyExtensionUpdate();
}

void TIpcCommands::SetFilterState() {
  const TSetFilterStates record = ReadSetFilterStatePayload(FJson);
  FService.Log()->Info("[Filters] Filter states applied: count=" +
                       std::to_string(record.states.size()));
  // The whole list has been read by now, so a bad item at its end stops the command before the
  // first filter is switched.
  for (const TFilterSubscription& state : record.states) {
    FService.FilterManager().SetFilterEnabled(state.category, state.enabled);
  }
}

void TIpcCommands::SetWhitelistRules() {
  const TSetWhitelistRules record = ReadSetWhitelistRulesPayload(FJson);
  FService.Log()->Info("[Rules] Whitelist updated: count=" + std::to_string(record.domains.size()));
  FService.Whitelist().SetItems(record.domains);
  NotifyExtensionUpdate();
}

void TIpcCommands::ConfirmAllowlist() {
  const TConfirmAllowlist record = ReadConfirmAllowlistPayload(FJson);
  TLocalProxy* proxy = FService.LocalProxy();
  // The question is matched by id alone, and the reader has limited the id to 1 and above, so the
  // cast keeps its value. Without a proxy the question counts as closed: the log then says "was no
  // longer open" even when allow is true.
  const bool open = proxy != nullptr && proxy->AnswerAllowlistQuestion(
                                            static_cast<std::uint64_t>(record.id), record.allow);
  FService.Log()->Info("[Rules] A page's allowlist request " +
                       std::string(!open          ? "was no longer open"
                                   : record.allow ? "was allowed"
                                                  : "was refused") +
                       ": " + record.domain);
}

void TIpcCommands::RemoveFilter() {
  const TRemoveFilter record = ReadRemoveFilterPayload(FJson);
  FService.Log()->Info("[Filters] Removing filter: filterId=" + std::to_string(record.category));
  FService.FilterManager().RemoveFilter(record.category);
}

// Both exits broadcast an AddFilterResult: the one after a refused payload and the one after the
// attempt, where success is set only once AddCustomFilter has returned.
void TIpcCommands::AddFilter() {
  TAddFilterResult answer;
  try {
    answer.filter = ReadAddFilterPayload(FJson);
  } catch (const TPayloadError& e) {
    // The command's own answer tells the desktop program; the request's details as far as read.
    FService.Log()->Warning(std::string("[IPC] Refused AddFilter: ") + e.what());
    // These tests must come before operator[], which inserts a missing member into a non-const
    // JSON object and throws on a string or a number.
    if (FJson.is_object() && FJson.contains("filter") && FJson["filter"].is_object()) {
      answer.filter = FilterFromDetailsJson(FJson["filter"]);
    }
    FService.BroadcastRecord("AddFilterResult", answer);
    return;
  }
  FService.Log()->Info("[Filters] Adding custom filter.");
  try {
    if (!TURLUtils::CheckIfValidUrl(answer.filter.subscriptionUrl)) {
      throw CustomVeqException("Invalid filter subscription URL.");
    }
    // A user's list always takes an id from 1000: the engine trusts lower ids with scripts.
    TFilterDetails wanted = answer.filter;
    // Cleared in a copy, so that a failed add still answers with the id the desktop program sent.
    wanted.filterId = 0;
    TVEQFilterManager& manager = FService.FilterManager();
    const std::int32_t id = manager.AddCustomFilter(wanted);
    // On success the answer carries the manager's details, with the id it gave, in place of the
    // request's; if the lookup finds nothing, the request's details stay.
    if (const IFilterPtr added = manager.GetFilter(id)) answer.filter = added->GetDetails();
    answer.success = true;
  } catch (const std::exception& e) {
    // A failed download or a bad URL ends here and becomes an answer, so it does not reach the
    // caller of Execute.
    FService.Log()->Error("[Filters] Failed to add filter: " + ErrorText(e));
  }
  FService.BroadcastRecord("AddFilterResult", answer);
}

void TIpcCommands::AddFilteredApps() {
  const TAddFilteredApps record = ReadAddFilteredAppsPayload(FJson);
  TFilteredApps& apps = FService.FilteredApps();
  bool added = false;
  for (const TTessalineFilteredApp& app : record.apps) {
    std::error_code error;
    // The overload with an error code makes an unreadable path count as not found where the other
    // would throw. Each app is judged alone: of two paths with one missing, one is set, the other
    // is logged, and the file is saved once.
    if (!app.fullPath.empty() && std::filesystem::is_regular_file(app.fullPath, error)) {
      FService.Log()->Info("[Apps] Added: " + app.fullPath);
      apps.SetApp(app.fullPath, app.enabled);
      added = true;
    } else {
      FService.Log()->Warning("[Apps] Failed to add, file not found: " + app.fullPath);
    }
  }
  if (!added) return;
  apps.SaveToFile();
  FService.UpdateFilteredApps();
}

// Unlike AddFilteredApps this does not look for the file, so an entry whose program is gone can
// still be switched or deleted. An action other than kEdit and kDelete stores nothing, but the
// update at the end still runs.
void TIpcCommands::EditFilteredApp() {
  const TEditFilteredApp record = ReadEditFilteredAppPayload(FJson);
  TFilteredApps& apps = FService.FilteredApps();
  const std::string& path = record.app.fullPath;
  if (record.action == TEditFilteredApp::kEdit) {
    FService.Log()->Info("[Apps] Edited: " + path);
    apps.SetApp(path, record.app.enabled);
    apps.SaveToFile();
  } else if (record.action == TEditFilteredApp::kDelete) {
    FService.Log()->Info("[Apps] Deleted: " + path);
    apps.RemoveApp(path);
    apps.SaveToFile();
  }
  FService.UpdateFilteredApps();
}

void TIpcCommands::Quit() {
  GuiOnline = false;
  FService.Log()->Info("[Client] Disconnected.");
}

void TIpcCommands::QuitForce() {
  GuiOnline = false;
  FService.Log()->Info("[Client] Force-quit.");
}

// Only acknowledges the desktop program; InitClient is the command that sends it the settings.
void TIpcCommands::Init() {
  GuiOnline = true;
  FService.Log()->Info("[Client] Initialized.");
  FService.BroadcastText("InitAcc", "");
}

void TIpcCommands::InitClient() {
  GuiOnline = true;
  FService.Log()->Info("[Client] Connected; sending settings.");
  FService.SendState();
  FService.SendRootsProgress();
  // Registers the startup entry again on each connection while the setting is on. With the setting
  // off, nothing is removed here.
  if (FService.Settings().GetLaunchAtStartup()) TRegUtils::RunAtAStartup(true);
}

void TIpcCommands::SetLogging() {
  const TSetLogging record = ReadSetLoggingPayload(FJson);
  RequestLogging = record.enabled;
  FService.Log()->Info(record.enabled ? "[Core] Request logging enabled."
                                      : "[Core] Request logging disabled.");
}

void TIpcCommands::ReinstallCertificate() {
  FService.Log()->Info("[Cert] Reinstalling root certificate.");
  TNFSDK& nfsdk = FService.NFSDK();
  // An installed root would make the import a no-op: the repair must import again.
  nfsdk.ClearCertificatesInstalled();
  nfsdk.InstallCertificates(false);
  nfsdk.ClearAllExceptions();
  // Comes last, so that the connections browsers open next are made after the import and without
  // the cleared exceptions.
  FService.CloseBrowserConnections();
}

void TIpcCommands::CheckFiltersUpdate() {
  FService.Log()->Info("[FilterUpdate] Manual check requested.");
  FService.FilterManager().CheckForUpdates(true);
}

void TIpcCommands::SetHTTPSExclusion() {
  const TSetHTTPSExclusion record = ReadSetHTTPSExclusionPayload(FJson);
  FService.HttpsRules().Modify(record.domain, record.isAdded, true);
  // The rule is changed first; the exceptions are cleared and the connections closed afterwards,
  // so that new connections start under the new rule.
  FService.NFSDK().ClearAllExceptions();
  FService.CloseBrowserConnections();
}

void TIpcCommands::ShowMainForm() { FService.BroadcastText("ShowMainForm", ""); }

}  // namespace veq
