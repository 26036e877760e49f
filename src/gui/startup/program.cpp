#include "gui/startup/program.h"

#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <mutex>
#include <string>

#include "foundation/diagnostics/sentry.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/net/internet_component.h"
#include "gui/data_module.h"
#include "gui/filter_log/logger_form.h"
#include "gui/filters/add_filter_form.h"
#include "gui/https/https_agree_form.h"
#include "gui/https/https_exclusions_form.h"
#include "gui/main_window/main_form.h"
#include "gui/onboarding/welcome_form.h"
#include "gui/service/service_utils.h"
#include "gui/settings/settings_form.h"
#include "gui/startup/gui_application.h"
#include "gui/startup/instance_listener.h"
#include "gui/startup/start_up.h"
#include "gui/timers/module_timers.h"
#include "gui/uninstall/uninstall_form.h"
#include "gui/updates/updater.h"
#include "gui/usage/updater_fallback.h"
#include "gui/usage/xperience.h"
#include "gui/veq_helper.h"
#include "ipc/ipc_wire.h"
#include "platform/browsers/browser_utils.h"
#include "platform/single_instance.h"

namespace veq {

bool FirstRun = false;

namespace {

constexpr int kCrashReportFlushMs = 5000;

// Crash reporting asks from its sender thread whether it may send; the answer is App/
// AnonymousData while the data module exists and false before and after.
std::mutex gModuleLock;
T_* gModule = nullptr;

bool CrashReportsAllowed() {
  std::lock_guard lock(gModuleLock);
  return gModule != nullptr && gModule->Settings.GetAnonymousData();
}

void SetModule(T_* module) {
  std::lock_guard lock(gModuleLock);
  gModule = module;
}

TStartUpActions MakeStartUpActions(T_& module) {
  TStartUpActions actions;
  actions.Verify = [&module] {
    TStartUp::Verify(module.Settings);
    TSentry::Flush(kCrashReportFlushMs);
  };
  actions.RestartBrowsers = [] { TBrowserUtils::restartBrowsers(); };
  actions.CloseAll = [&module] { TStartUp::CloseAll(module.IPCClient); };
  actions.Uninstall = [&module] {
    TStartUp::Uninstall([&module] { ShowUninstallFeedback(module); });
  };
  actions.StartService = [] { TServiceUtils::StartService(); };
  actions.Update = [] { TGUIUpdaterFallback::CheckForUpdate(false, true); };
  actions.UpdateForce = [] {
    TVEQInternetComponent component;
    UpdateForce(component);
  };
  actions.UpdateSilent = [&module] {
    TVEQInternetComponent component;
    CheckForProgramUpdate(module.Settings, component, true);
  };
  actions.Minimized = [&module] {
    TXPerience::TrackExperience(module.Settings, module.Settings.GetRequestsBlocked(), "program",
                                "init");
  };
  return actions;
}

// Qt keeps runtime files in $XDG_RUNTIME_DIR and, where that is not the user's own (a program
// started through su or sudo), makes "runtime-<user>" in the temporary folder and leaves it
// there: the program's private instance folder serves instead.
void UseInstanceFolderForRuntimeFiles() {
  const std::string folder = UserInstanceFolder();
  if (!folder.empty()) setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, bool windowless) {
  // The update timer runs its switch as root without a display.
  if (windowless) return std::make_unique<QCoreApplication>(argc, argv);
  UseInstanceFolderForRuntimeFiles();
  auto application = std::make_unique<TGuiApplication>(argc, argv);
  // Task bars that match windows to menu entries find tessaline.desktop, with its icon.
  QGuiApplication::setDesktopFileName("tessaline");
  return application;
}

}  // namespace

std::vector<TWindowFactory> WindowFactories() {
  // In the order of program.h: the main window, filter log and HTTPS exclusions come before
  // the timers, the remaining windows after them.
  return {
      [](T_& module) -> std::unique_ptr<QObject> { return std::make_unique<TForm3>(module); },
      [](T_& module) -> std::unique_ptr<QObject> { return std::make_unique<TfrmLogger>(module); },
      [](T_& module) -> std::unique_ptr<QObject> {
        return std::make_unique<TfrmHTTPSExclusions>(module);
      },
      [](T_& module) -> std::unique_ptr<QObject> {
        return std::make_unique<TModuleTimers>(module);
      },
      [](T_& module) -> std::unique_ptr<QObject> { return std::make_unique<TfHttpsAgree>(module); },
      [](T_& module) -> std::unique_ptr<QObject> {
        return std::make_unique<TfrmAddFilter>(module);
      },
      [](T_& module) -> std::unique_ptr<QObject> { return std::make_unique<TfrmWelcome>(module); },
      [](T_& module) -> std::unique_ptr<QObject> { return std::make_unique<TfrmSettings>(module); },
  };
}

int RunTessalineGUI(int argc, char** argv) {
  TVEQPath::Initialize();
  // Should this fail the program runs on: it opens nothing by a relative path.
  [[maybe_unused]] const int changed = chdir(Paths().AppDir.c_str());
  const std::string argument = argc > 1 ? argv[1] : "";
  auto app = MakeApplication(argc, argv, TStartUp::IsWindowless(argument));

  auto module = std::make_unique<T_>(DefaultPipePath());
  SetModule(module.get());
  const auto freeModule = [&module] {
    SetModule(nullptr);
    module.reset();
  };
  try {
    module->Start();
  } catch (...) {
  }
  std::string clientId;
  try {
    clientId = GetClientId();
  } catch (...) {
  }
  try {
    TSentry::Init("gui", TFileUtils::GetBuildInfoAsString(), CrashReportsAllowed, clientId, true);
  } catch (...) {
  }

  if (!argument.empty() && TStartUp::Process(argument, MakeStartUpActions(*module))) {
    freeModule();
    return 0;
  }
  TSingleInstance instance;
  const TInstanceCheck check =
      TStartUp::CheckIfAlreadyStarted(instance, UserInstancePath(), DefaultPipePath());
  if (check.Outcome != TInstanceCheck::First) {
    if (check.Outcome == TInstanceCheck::Blocked) TStartUp::ReportBlockedStart(check.Reason);
    freeModule();
    return check.Outcome == TInstanceCheck::Blocked ? 1 : 0;
  }
  const auto listener = instance.Held() ? ListenForProbes(instance) : nullptr;
  TStartUp::EnsureServiceStarted();

  QApplication::setApplicationDisplayName("Tessaline");
  QApplication::setQuitOnLastWindowClosed(false);
  std::vector<std::unique_ptr<QObject>> windows;
  for (const TWindowFactory& factory : WindowFactories()) windows.push_back(factory(*module));
  FirstRun = argument == "/first";
  if (TForm3* form = TForm3::Instance()) {
    form->WMInitMainWindow();
    if (argument != "/minimized") {
      form->ShowMainForm();
    } else {
      form->ShowMinimizedForm();
    }
    if (argument == "/first") {
      QCoreApplication::processEvents();
      form->WMShowMyOtherForm(argument);
    }
  }

  const int code = app->exec();
  windows.clear();
  freeModule();
  return code;
}

}  // namespace veq
