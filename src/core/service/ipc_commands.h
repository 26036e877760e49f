#pragma once
// One command from a desktop program, run on the core service: the data text (the compact JSON
// of the pipe message's "settings", or empty) is parsed once, and Execute runs the handler whose
// name equals the command exactly. Each handler reads its payload strictly (ipc_payloads.h)
// before it changes anything: a payload that does not fit is refused with a warning naming the
// command and the fault, and the desktop program is told, by "AddFilterResult" for "AddFilter"
// and by an "error" message with the same text for any other command. A failure after that
// raises to the core service's command boundary, which logs it.

#include <nlohmann/json.hpp>
#include <string>

namespace veq {

class TCoreService;
class TPayloadError;

class TIpcCommands {
 public:
  TIpcCommands(TCoreService& service, std::string jsonText);

  // A name outside the command set does nothing and logs nothing.
  void Execute(const std::string& commandName);

 private:
  void SetSetting();
  void SetCustomRules();
  void SetFilterState();
  void SetWhitelistRules();
  void RemoveFilter();
  void AddFilter();
  void AddFilteredApps();
  void EditFilteredApp();
  void Quit();
  void QuitForce();
  void Init();
  void InitClient();
  void SetLogging();
  void ReinstallCertificate();
  void CheckFiltersUpdate();
  void SetHTTPSExclusion();
  void ShowMainForm();
  void ConfirmAllowlist();

  // Logs and reports a payload that does not fit the command.
  void Refuse(const std::string& commandName, const TPayloadError& error);
  // The allowlist and the user rules were changed: the browser extension hears of it.
  void NotifyExtensionUpdate();

  TCoreService& FService;
  nlohmann::json FJson;  // discarded when the text is empty or not JSON
  std::string FJsonText;
};

}  // namespace veq
