#pragma once
// The desktop program's one-shot command-line switches and its single-instance guarantee. A copy
// started with a switch does its work and ends without a window and without taking the
// single-instance name, so switches work while a window runs.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace veq {

class TSettingsComponent;
class TSingleInstance;
class TVEQIPCClient;

// What each switch does; the program wires them at start, tests install recorders. A switch
// whose action is empty is still handled (the program ends).
struct TStartUpActions {
  std::function<void()> Verify;           // "/VERIFY"
  std::function<void()> RestartBrowsers;  // "/RESTARTBROWSERS"
  std::function<void()> CloseAll;         // "/CLOSEALL"
  std::function<void()> Uninstall;        // "/UNINSTALL"
  std::function<void()> StartService;     // "/STARTSERVICE"
  std::function<void()> Update;           // "/UPDATE"
  std::function<void()> UpdateForce;      // "/UPDATEFORCE"
  std::function<void()> UpdateSilent;     // "/UPDATESILENT"
  std::function<void()> Minimized;        // "/MINIMIZED": counted, then a normal start
};

// What the single-instance check found.
struct TInstanceCheck {
  enum TOutcome {
    First,       // this copy runs: it holds the name
    HandedOver,  // the user's running copy was asked to show itself; this one ends
    Blocked,     // the name is held by something else or cannot be held; ends with `Reason`
  };
  TOutcome Outcome = First;
  std::string Reason;
};

class TStartUp {
 public:
  // Runs the switch `argument` names (compared by ASCII case rules, never the user's locale).
  // True when the program must end now: a handled switch, or any exception on the way.
  static bool Process(std::string_view argument, const TStartUpActions& actions);
  // Whether `argument` is a switch that ends the program without ever showing a window, so it
  // needs no display.
  static bool IsWindowless(std::string_view argument);

  // Takes the single-instance socket `name` (a path in the user's own folder) into `instance`.
  // When the user's own running copy holds it, asks that copy through the service to show its main
  // window (`pipePath`), whether or not the hand-over arrives. When anything else holds it, or it
  // cannot be taken at all (no folder of the user's own, an empty `name`), says why: a copy
  // without its name would run unseen by the service and beside a second copy.
  static TInstanceCheck CheckIfAlreadyStarted(TSingleInstance& instance, const std::string& name,
                                              const std::string& pipePath);
  // Tells the user why the program cannot start: one line on standard error, and a message box
  // where a display is.
  static void ReportBlockedStart(const std::string& reason);
  // Writes {"command":"ShowMainForm"} to the service's pipe: connecting waits up to 5000 ms,
  // writing and the service's greeting up to 1000 ms. False when it did not get out.
  static bool HandOver(const std::string& pipePath);

  // "/UNINSTALL": once per machine ("showFeedback" of the machine's product key, written
  // first), runs `showFeedback`; afterwards nothing.
  static void Uninstall(const std::function<void()>& showFeedback);

  // Makes sure the service runs, at start and every 10 s: a stopped service is started; a
  // missing one, or one that will not start, brings one question per run whether to repair it,
  // and Yes starts an elevated copy with "/VERIFY" or "/startService". A user outside the
  // service's group gets neither: the main window says why. Never raises.
  static void EnsureServiceStarted();
  // The keep-alive's tick: EnsureServiceStarted, but a service stopped on purpose (by its
  // administrator, or by a quit of this program) stays stopped; one that crashed is started.
  static void KeepServiceAlive();
  // Whether this run has asked the question.
  inline static bool ServiceRepairAsked = false;
  // "/VERIFY", as root: firewall rules, the service's installation and start, the updater task
  // (when App/AutoUpdate), the autostart entry (App/LaunchAtStartup), the invoking user
  // (PKEXEC_UID) in group "tessaline"; a service that still does not run is installed once
  // more through elevated systemctl runs.
  static void Verify(const TSettingsComponent& settings);
  // "/CLOSEALL": "QuitForce" to the service, then the service and every other desktop program
  // stopped; a watchdog does the stopping after 10 s should the pipe hang.
  static void CloseAll(TVEQIPCClient& client);
};

}  // namespace veq
