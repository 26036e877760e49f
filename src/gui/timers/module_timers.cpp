/*
 * Runs the background chores of the desktop program from timers. The constructor fills in the
 * actions the caller left empty and arms the timers; each timeout then enters its handler, which
 * does the work itself or calls an action. Some handlers stop their timer and so run once, two
 * move to a longer interval after the first run, and the others repeat unchanged. Default usage
 * events reach the data module through a locked link, which the destructor cuts.
 */
#include "gui/timers/module_timers.h"

#include "foundation/common_utils.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/settings/reg_utils.h"
#include "foundation/system/process_utils.h"
#include "gui/data_module.h"
#include "gui/diagnostics/sentry_diagnostics.h"
#include "gui/localization/localization.h"
#include "gui/seams/prompter.h"
#include "gui/startup/start_up.h"
#include "gui/usage/updater_fallback.h"
#include "gui/usage/xperience.h"

namespace veq {
namespace {

TModuleTimers* gModuleTimers = nullptr;

}  // namespace

TModuleTimers::TModuleTimers(T_& module, TTimerIntervals intervals, TTimerActions actions)
    : FModule(module),
      FLink(std::make_shared<TModuleLink>()),
      FIntervals(std::move(intervals)),
      FActions(std::move(actions)) {
  FLink->Module = &module;
  if (!FActions.Track) {
    // The lambda shares ownership of the link and does not capture this module, so a copy held by
    // a check's thread stays usable after the timers are gone. The lock is held while the event is
    // sent, which makes the destructor wait until the data module is no longer in use here.
    FActions.Track = [link = FLink](const std::string& category, const std::string& action) {
      std::lock_guard lock(link->Lock);
      if (link->Module == nullptr) return;
      const TSettingsComponent& settings = link->Module->Settings;
      TXPerience::TrackExperience(settings, settings.GetRequestsBlocked(), category, action);
    };
  }
  if (!FActions.CheckService) {
    FActions.CheckService = [this] {
      LogIfServiceNotRunning(FModule.Settings.GetAnonymousData(), FActions.Track);
    };
  }
  if (!FActions.CheckErrorLog) {
    FActions.CheckErrorLog = [this] {
      LogIfErrorFound(FActions.Track);
      // The scan is optional work, and an exception must not escape from a timer handler into Qt's
      // event loop.
      try {
        TSentryDiagnostics::ReportRecentCrashes();
      } catch (...) {
      }
    };
  }
  if (!FActions.CheckForUpdate) {
    FActions.CheckForUpdate = [] { TGUIUpdaterFallback::CheckForUpdate(true); };
  }
  if (!FActions.KeepServiceAlive) {
    FActions.KeepServiceAlive = [] { TStartUp::KeepServiceAlive(); };
  }
  Arm(TrimMemory, FIntervals.TrimMemory, &TModuleTimers::TrimMemoryTimer);
  Arm(MissingFilesChecker, FIntervals.MissingFilesChecker,
      &TModuleTimers::MissingFilesCheckerTimer);
  Arm(RefreshActiveApps, FIntervals.RefreshActiveApps, &TModuleTimers::RefreshActiveAppsTimer);
  Arm(UpdateChecker, FIntervals.UpdateChecker, &TModuleTimers::UpdateCheckerTimer);
  Arm(ServiceStatusChecker, FIntervals.ServiceStatusChecker,
      &TModuleTimers::ServiceStatusCheckerTimer);
  Arm(ErrorLogChecker, FIntervals.ErrorLogChecker, &TModuleTimers::ErrorLogCheckerTimer);
  Arm(GUIUpdater, FIntervals.GUIUpdater, &TModuleTimers::GUIUpdaterTimer);
  Arm(ServiceKeepAlive, FIntervals.ServiceKeepAlive, &TModuleTimers::ServiceKeepAliveTimer);
  // Only the interval is set: without Arm this timer has no handler and is not started.
  IPCKeepAlive.setInterval(FIntervals.ServiceKeepAlive);
  gModuleTimers = this;
}

TModuleTimers* TModuleTimers::Instance() { return gModuleTimers; }

TModuleTimers::~TModuleTimers() {
  // A module made later has replaced the pointer, and the older one must not clear it.
  if (gModuleTimers == this) gModuleTimers = nullptr;
  std::lock_guard lock(FLink->Lock);
  FLink->Module = nullptr;
}

void TModuleTimers::Arm(QTimer& timer, std::chrono::milliseconds interval,
                        void (TModuleTimers::*handler)()) {
  timer.setInterval(interval);
  connect(&timer, &QTimer::timeout, this, handler);
  timer.start();
}

void TModuleTimers::TrimMemoryTimer() {
  // Setting the interval of a running timer restarts it: with the defaults memory is trimmed 5
  // seconds after the start and then every 60 seconds.
  TrimMemory.setInterval(FIntervals.TrimMemoryLater);
  TProcessUtils::FlushMemory();
}

void TModuleTimers::MissingFilesCheckerTimer() {
  // Stopped before the question, because a prompt that runs an event loop would let the timer fire
  // again while it is open.
  MissingFilesChecker.stop();
  if (!TCommonUtils::IsVEQFileMissing()) return;
  const bool reinstall = Prompter().AskOkCancel(
      "Tessaline", LocalizedText("TForm3.IDS_47",
                                 "Some components needed by Tessaline are missing. Reinstall "
                                 "Tessaline?"));
  if (reinstall) TProcessUtils::RunAsAdmin(Paths().GuiExeFile, {"/updateForce"}, true, false);
}

void TModuleTimers::RefreshActiveAppsTimer() {
  // Without a visible main window the tick does nothing, and the timer keeps running for the next
  // try.
  IMainView* view = FModule.MainView();
  if (view != nullptr && view->IsMainFormVisible()) view->ManageAppsContainer();
}

void TModuleTimers::UpdateCheckerTimer() {
  UpdateChecker.stop();
  try {
    const IRegUtilsPtr registry = OpenProductRegistry(rkUserProduct, false);
    if (!registry) return;
    const std::string build = TFileUtils::GetBuildInfoAsString();
    // Any difference counts, so a return to an older build is handled like an update. The new
    // build is stored before the event is sent, so an event that throws is not tried again for the
    // same build.
    if (registry->getRegSetting("ver") == build) return;
    registry->setRegSetting("ver", build);
    // The once-per-version diagnostics run again.
    registry->setRegSetting("snr", std::string());
    registry->setRegSetting("erf", std::string());
    FActions.Track("program", "updated");
  } catch (...) {
  }
}

void TModuleTimers::ServiceStatusCheckerTimer() {
  ServiceStatusChecker.stop();
  FActions.CheckService();
}

void TModuleTimers::ErrorLogCheckerTimer() {
  ErrorLogChecker.stop();
  FActions.CheckErrorLog();
}

void TModuleTimers::GUIUpdaterTimer() {
  // With the defaults the first check comes after 10 seconds and the later ones every 12 hours
  // (43200000 ms).
  GUIUpdater.setInterval(FIntervals.GUIUpdaterLater);
  FActions.CheckForUpdate();
}

void TModuleTimers::ServiceKeepAliveTimer() { FActions.KeepServiceAlive(); }

}  // namespace veq
