#pragma once
// One command from a desktop program, run on the core service: the data text (the compact JSON
// of the pipe message's "settings", or empty) is parsed once, and Execute runs the handler whose
// name equals the command exactly. A payload that is not a JSON object, or lacks the list or
// object member a command reads ("states", "apps", "app", "filter", "rules", "domains"), raises
// to the core service's command boundary, which logs it; nothing is then answered. Plain members
// are read leniently: absent or mistyped, they read as 0, "" or false.

#include <nlohmann/json.hpp>
#include <string>

namespace veq {

class TCoreService;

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

  // The parsed payload; raises CustomVeqException when it is not a JSON object.
  const nlohmann::json& Payload() const;
  // A member of the payload; raises CustomVeqException when it is missing.
  const nlohmann::json& Member(const char* key) const;
  // The allowlist and the user rules were changed: the browser extension hears of it.
  void NotifyExtensionUpdate();

  TCoreService& FService;
  nlohmann::json FJson;  // discarded when the text is empty or not JSON
  std::string FJsonText;
};

}  // namespace veq
