#pragma once
// The desktop program's non-visual core: its copies of the settings store, the filter registry
// and the application list, read from the service's data folder and never saved, the pipe
// client, and the handling of every message from the service. Every local setting change
// goes to the service as "SetSetting"; the core's store writes the settings file. Created first
// at start on the main thread and freed last; everything runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/user/filtered_apps.h"
#include "foundation/filters/filter_manager.h"
#include "foundation/records/ipc_records.h"
#include "foundation/settings/settings_component.h"
#include "gui/allowlist_questions.h"
#include "gui/ipc/ipc_client.h"
#include "gui/ipc/pipe_access.h"
#include "gui/main_view.h"

class QTimer;

namespace veq {

// What the service has told this program.
struct TServiceInfo {
  bool ServiceAnswered = false;     // a message other than "SetSetting" or "Log" arrived
  bool ServiceInitialized = false;  // "InitAcc" arrived
  bool Connected = false;           // the pipe is connected now
  // A "StateSetTo" arrived on the current connection: until then the core's state is unknown
  // (a core whose start failed never sends one).
  bool StateReceived = false;
  // The core said on this connection that its start failed ("EngineError").
  bool EngineFailed = false;
  TStateSetTo State;  // the last one; its `enabled` is not used
  // How the root certificates' change after a switch of HTTPS filtering stands, as last told on
  // this connection ("RootsProgress").
  TRootsProgress Roots;
  // Whether the user's settings let the service download lists, when the last state arrived.
  bool FilterUpdatesOn = true;
  // Whether the pipe lets this user in at all, read once at start; the user's name; whether the
  // machine has sudo, for the way into the group.
  TGroupStanding Standing = TGroupStanding::Admitted;
  std::string UserName;
  bool SudoInstalled = true;
};

// The counters the main window shows. sessionBlockedInitial is what the settings held at start.
struct TBlockedCounters {
  std::int64_t bytesBlocked = 0;
  std::int64_t requestsBlocked = 0;
  std::int64_t trackersBlocked = 0;
  std::int64_t threatsBlocked = 0;
  std::int64_t sessionBlocked = 0;
  std::int64_t sessionBlockedInitial = 0;
};

class T_ {
 public:
  // The components, wired; needs the paths (TVEQPath::Initialize). Nothing is loaded but the
  // application list. The client talks to `pipePath`.
  explicit T_(const std::string& pipePath);
  // Deactivates the pipe client.
  ~T_();
  T_(const T_&) = delete;
  T_& operator=(const T_&) = delete;

  // Loads the settings file and the filter registry of the data folder.
  void Start();
  // The main window, once it exists; nullptr until then.
  void SetMainView(IMainView* view) { FMainView = view; }
  IMainView* MainView() const { return FMainView; }
  // Starts the greeting timer: "Init" after 1000 ms, then every 5000 ms until the service has
  // answered and sent "InitAcc". The main window calls it at the end of its set-up.
  void StartGreeting();
  int GreetingInterval() const;

  // Every message from the service; an "error" (a refused command, a failed save) is shown as
  // an error message. "StateSetTo" also re-reads the filter registry, which the core may have
  // changed with it.
  void IPCClientCommand(const std::string& command, const std::string& data);
  // Every local setting change.
  void SettingsSettingChanged(const TSettingValue& value);

  const TServiceInfo& ServiceInfo() const { return FServiceInfo; }
  TBlockedCounters& Counters() { return FCounters; }

  TSettingsComponent Settings;
  TVEQIPCClient IPCClient;
  TFilteredApps FilteredApps;
  TVEQFilterManager FilterManager;

  // The filter log's handler of "Log" messages.
  std::function<void(const std::string& command, const std::string& data)> OnLogMessage;
  // The applications manager's sending of the application list ("AddFilteredApps").
  std::function<void()> OnSendAppsToService;
  // Ends the program after "QuitForce" (the application's event loop by default); called once
  // the message's delivery has returned, with the pipe client already inactive.
  std::function<void()> OnQuit;

 private:
  void OnIPCMessage(const std::string& command, const std::string& data);
  void ApplyServiceSetting(const std::string& data);
  void AddFilterResult(const std::string& data);
  // An error box, opened from the event loop once the message's delivery has returned.
  void ShowErrorLater(std::string text);
  void AllBlocked(const std::string& data);
  void GreetingTick();
  // The pipe connected or broke: the core's state is unknown until it sends it again.
  void ConnectionChanged(bool connected);

  IMainView* FMainView = nullptr;
  TServiceInfo FServiceInfo;
  TBlockedCounters FCounters;
  std::unique_ptr<QTimer> FGreetingTimer;  // also the context of the deferred quit
  // The pages' questions open here; each answer goes back to the service.
  TAllowlistQuestions FAllowlistQuestions;
};

}  // namespace veq
