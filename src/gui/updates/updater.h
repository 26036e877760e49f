#pragma once
// The program-update roads: the manifest-driven silent update of the daily task
// ("/updateSilent"), the forced reinstall ("/updateForce") and the menu's "Check for Updates".
// Every package is verified before it is installed (gui/updates/signed_package.h).

#include <cstdint>
#include <string>

namespace veq {

class TSettingsComponent;
class TVEQInternetComponent;
class TVEQIPCClient;

class TUpdater {
 public:
  // Fetches "/updater.json" (a second time through the system's proxy settings when the first
  // answer is empty) and installs from it.
  static void CheckAndUpdate(TVEQInternetComponent& component);
  // Installs the manifest's package when its "version" is newer than the own build, or equal
  // while a program file is missing. True when a verified package was downloaded and installed.
  static bool InstallFromManifest(TVEQInternetComponent& component, const std::string& text);
};

// The interval rule of App/ProgramUpdateInterval and App/AutoUpdate, then the update check.
// Unless `ignoreInterval`, the check time is stored in App/LastProgramUpdateCheck.
void CheckForProgramUpdate(TSettingsComponent& settings, TVEQInternetComponent& component,
                           bool ignoreInterval);

// "/UPDATEFORCE": the full package, into "TessalineInstaller<n>.deb" of the temporary folder
// (n: the folder's file count + 1), installed once verified.
void UpdateForce(TVEQInternetComponent& component);

// "Check for Updates": asks the service to check the filter lists and counts the click (with the
// settings and the main window's blocked counter), then compares the own build with the desktop
// manifest "/veq_gui.json" and offers an elevated "/update".
void CheckForUpdatesFromMenu(TVEQIPCClient& client, const TSettingsComponent& settings,
                             std::int64_t requestsBlocked, TVEQInternetComponent& component);

}  // namespace veq
