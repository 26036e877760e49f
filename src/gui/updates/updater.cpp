/*
 * Decides whether a program package is wanted and passes it through DownloadVerifiedPackage before
 * InstallPackage. CheckForProgramUpdate applies the user's settings and then calls CheckAndUpdate,
 * which hands the manifest text to InstallFromManifest. UpdateForce takes a fixed package address
 * and skips both the manifest and the version comparison. The menu path installs nothing itself:
 * it starts the program again with elevated rights.
 */
#include "gui/updates/updater.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "foundation/common_utils.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/net/internet_component.h"
#include "foundation/settings/settings_component.h"
#include "foundation/settings/update_interval.h"
#include "foundation/system/process_utils.h"
#include "foundation/text/json_reader.h"
#include "gui/ipc/ipc_client.h"
#include "gui/localization/localization.h"
#include "gui/seams/prompter.h"
#include "gui/updates/signed_package.h"
#include "gui/usage/xperience.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

// The manifest's text member, or "" when it is missing or not text.
std::string TextMember(const nlohmann::json& object, const char* key) {
  // The type is tested before get, which throws on a number or null.
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Any other JSON value, such as an array, becomes an empty object, so the callers see only missing
// members.
nlohmann::json ReadObject(const std::string& text) {
  nlohmann::json value = ReadJson<nlohmann::json>(text, false);
  return value.is_object() ? value : nlohmann::json::object();
}

}  // namespace

void TUpdater::CheckAndUpdate(TVEQInternetComponent& component) {
  const std::string url = ProgramDownloadBase() + "/updater.json";
  std::string text = component.GetUrlContent(url);
  if (!text.empty()) {
    InstallFromManifest(component, text);
    return;
  }
  // Only an empty answer leads here; a manifest that was received but refused is not fetched
  // again. The package then comes over the same connection that delivered the manifest.
  const auto system = TVEQInternetComponent::CreateSystemSettingsConnection();
  text = system->GetUrlContent(url);
  if (!text.empty()) InstallFromManifest(*system, text);
}

bool TUpdater::InstallFromManifest(TVEQInternetComponent& component, const std::string& text) {
  try {
    const nlohmann::json manifest = ReadObject(text);
    const std::string own = TFileUtils::GetBuildInfoAsString();
    const std::string version = TextMember(manifest, "version");
    // The version becomes part of a file name below, so it must pass IsSafeVersion first: "2.1.0"
    // gives "2.1.0.deb" in the temporary folder.
    if (own.empty() || version.empty() || !IsSafeVersion(version)) return false;
    // A version that is not newer goes on only to restore a missing program file.
    if (!TCommonUtils::IsNewerVersion(own, version) && !TCommonUtils::IsVEQFileMissing()) {
      return false;
    }
    const std::string url = TextMember(manifest, "url");
    if (url.empty()) return false;
    // "args" are installer switches of another platform; dpkg takes none of them.
    const std::string package = Paths().TempDir + version + ".deb";
    if (!DownloadVerifiedPackage(component, url, package)) return false;
    InstallPackage(package);
    return true;
  } catch (...) {
    return false;
  }
}

void CheckForProgramUpdate(TSettingsComponent& settings, TVEQInternetComponent& component,
                           bool ignoreInterval) {
  // An interval of zero or less turns the check off, even with ignoreInterval.
  const std::int64_t interval = UpdateIntervalSeconds(settings.GetProgramUpdateInterval());
  if (!settings.GetAutoUpdate() || interval <= 0) return;
  if (!ignoreInterval) {
    const std::int64_t now = TCommonUtils::getUnixTImestamp();
    // With a last check at 1000 and an interval of 3600, times up to 4600 are skipped and 4601
    // runs.
    if (settings.GetLastProgramUpdateCheck() + interval >= now) return;
    // Stored before the check, so a failed one also waits a full interval.
    settings.SetLastProgramUpdateCheck(now);
  }
  TUpdater::CheckAndUpdate(component);
}

void UpdateForce(TVEQInternetComponent& component) {
  // If the folder cannot be opened, the count stays 0 and the name ends in 1; with four files it
  // ends in 5.
  std::size_t files = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(Paths().TempDir, error)) {
    if (entry.is_regular_file(error)) ++files;
  }
  const std::string package =
      Paths().TempDir + "TessalineInstaller" + std::to_string(files + 1) + ".deb";
  if (DownloadVerifiedPackage(component, ProgramDownloadBase() + "/TessalineInstaller.deb",
                              package)) {
    InstallPackage(package);
  }
}

void CheckForUpdatesFromMenu(TVEQIPCClient& client, const TSettingsComponent& settings,
                             std::int64_t requestsBlocked, TVEQInternetComponent& component) {
  client.SendCommand("CheckFiltersUpdate");
  TXPerience::TrackExperience(settings, requestsBlocked, "page", "popupMain / checkForUpdates");
  const nlohmann::json manifest =
      ReadObject(component.GetUrlContent(ProgramDownloadBase() + "/veq_gui.json"));
  const std::string latest = TextMember(manifest, "latestVersion");
  // An unreachable server, a manifest that is no object and a missing latestVersion all end here.
  if (latest.empty()) {
    Prompter().ShowMessage(
        TMessageKind::mkError, "Tessaline",
        LocalizedText("TForm3.IDS_17",
                      "Error while checking for updates. Please check your Internet connection."));
    return;
  }
  if (TCommonUtils::IsNewerVersion(TFileUtils::GetBuildInfoAsString(), latest)) {
    if (Prompter().AskYesNo(
            "Tessaline",
            LocalizedText("TForm3.IDS_15",
                          "A new version of Tessaline is available! Would you like to update "
                          "now?"))) {
      TProcessUtils::RunAsAdmin(Paths().GuiExeFile, {"/update"}, true, false);
    }
    return;
  }
  Prompter().ShowMessage(
      TMessageKind::mkInformation, "Tessaline",
      LocalizedText("TForm3.IDS_16", "No new version found. Tessaline is up-to-date."));
}

}  // namespace veq
