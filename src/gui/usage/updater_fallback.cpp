/*
 * Compares the desktop manifest's version with the running build on a worker thread, then either
 * installs the listed packages or asks the user. CheckForUpdate starts Check, whose flag picks the
 * branch: false goes to InstallFiles, true to AskOnMainThread and an elevated "/update". A
 * manifest with nothing usable ends the check without a message.
 */
#include "gui/usage/updater_fallback.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <nlohmann/json.hpp>
#include <thread>

#include "foundation/common_utils.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/net/internet_component.h"
#include "foundation/system/process_utils.h"
#include "foundation/text/json_reader.h"
#include "gui/localization/localization.h"
#include "gui/seams/prompter.h"
#include "gui/updates/signed_package.h"

namespace veq {
namespace {

// The worker blocks until the main thread has run the question, which keeps the captured
// references valid. Calling this from the main thread would deadlock.
bool AskOnMainThread(const std::string& question) {
  bool yes = false;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { yes = Prompter().AskYesNo("Tessaline", question); },
      Qt::BlockingQueuedConnection);
  return yes;
}

void InstallFiles(const nlohmann::json& files) {
  TVEQInternetComponent component;
  for (const nlohmann::json& file : files) {
    if (!file.is_object() || !file.contains("url") || !file["url"].is_string()) continue;
    const std::string url = file["url"].get<std::string>();
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole text is the name.
    const std::string name = url.substr(url.rfind('/') + 1);
    // "params" are installer switches of another platform; dpkg takes none of them.
    if (!IsSafeFileName(name)) continue;
    const std::string package = Paths().TempDir + name;
    if (DownloadVerifiedPackage(component, url, package)) InstallPackage(package);
  }
}

void Check(bool shouldDownload) {
  try {
    TVEQInternetComponent component;
    // The time in the query makes the address change, which keeps a cache from answering with an
    // old manifest.
    const std::string text =
        component.GetUrlContent(ProgramDownloadBase() + "/veq_gui.json?_t=" +
                                std::to_string(TCommonUtils::getUnixTImestamp()));
    if (text.empty()) return;
    nlohmann::json manifest = ReadJson<nlohmann::json>(text, false);
    if (!manifest.is_object()) manifest = nlohmann::json::object();
    const auto latest = manifest.find("latestVersion");
    if (latest == manifest.end() || !latest->is_string()) return;
    if (!TCommonUtils::IsNewerVersion(TFileUtils::GetBuildInfoAsString(),
                                      latest->get<std::string>())) {
      return;
    }
    const auto files = manifest.find("files");
    if (files == manifest.end() || !files->is_array()) return;
    // All entries are checked before the first is installed: one elevate of the wrong type cancels
    // the whole update.
    for (const nlohmann::json& file : *files) {
      const auto elevate = file.find("elevate");
      if (elevate != file.end() && !elevate->is_boolean()) return;
    }
    if (!shouldDownload) return InstallFiles(*files);
    if (AskOnMainThread(LocalizedText(
            "TForm3.IDS_15",
            "A new version of Tessaline is available! Would you like to update now?"))) {
      TProcessUtils::RunAsAdmin(Paths().GuiExeFile, {"/update"}, true, false);
    }
  } catch (...) {
  }
}

}  // namespace

void TGUIUpdaterFallback::CheckForUpdate(bool shouldDownload, bool wait) {
  // A joinable std::thread must be joined or detached before it is destroyed, or the program
  // terminates.
  std::thread thread(Check, shouldDownload);
  if (wait) {
    thread.join();
  } else {
    thread.detach();
  }
}

}  // namespace veq
