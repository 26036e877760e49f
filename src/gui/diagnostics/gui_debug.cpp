/*
 * Packs the data folder into a zip on a thread of its own. CollectDebugLogs asks for the path
 * first, then the new thread creates a TGUIDebug and runs ExtractLogs, which adds the system
 * report, walks the folder tree and ends with the list of what was left out. Entry bytes stay in
 * memory until zip_close writes the archive. The thread then opens the folder or queues a warning
 * for the main thread.
 */
#include "gui/diagnostics/gui_debug.h"

#include <fcntl.h>
#include <zip.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QStandardPaths>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "foundation/exceptions.h"
#include "foundation/files/paths.h"
#include "foundation/files/unique_fd.h"
#include "foundation/system/process_utils.h"
#include "foundation/text/json_reader.h"
#include "foundation/text/json_writer.h"
#include "foundation/text/text_case.h"
#include "gui/diagnostics/system_report.h"
#include "gui/seams/clock.h"
#include "gui/seams/prompter.h"

namespace veq {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsEntry = "config/app.json";
constexpr const char* kSkippedEntry = "skipped.txt";
constexpr const char* kMasked = "***";

std::mutex gOpenerLock;
TGUIDebug::TFolderOpener gOpener;

void OpenFolder(const std::string& zipPath) {
  TGUIDebug::TFolderOpener opener;
  {
    // Copied under the lock but called outside it: an opener that calls SetFolderOpener would
    // otherwise deadlock on this mutex.
    std::lock_guard lock(gOpenerLock);
    opener = gOpener;
  }
  if (opener) {
    opener(zipPath);
  } else {
    TProcessUtils::OpenExplorerAndSelectFile(zipPath);
  }
}

// Folders and files that hold keys or certificates never go into the zip.
bool IsSecretFolder(const std::string& relative) {
  return relative == "local" || relative == "SSL";
}

bool IsSecretFile(const std::string& relative) {
  const std::string name = AsciiLowerCase(fs::path(relative).filename().string());
  return name.ends_with(".pem") || name.ends_with(".key");
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  // O_NOFOLLOW makes the open fail if a symbolic link took the file's place after AddFolder looked
  // at it.
  const TUniqueFd file(path, O_RDONLY | O_NOFOLLOW);
  return file.Valid() && file.ReadAll(bytes) == 0;
}

// The settings with the proxy credentials masked; nullopt when the text is not a JSON object.
std::optional<std::string> MaskedSettings(const std::string& text) {
  auto settings = ReadJson<nlohmann::ordered_json>(text, false);
  if (!settings.is_object()) return std::nullopt;
  const auto proxy = settings.find("Proxy");
  if (proxy != settings.end() && proxy->is_object()) {
    for (const char* name : {"User", "Pass"}) {
      if (proxy->contains(name)) (*proxy)[name] = kMasked;
    }
  }
  return WriteJson(settings, TJsonLayout::Indented);
}

std::string WithZipExtension(std::string path) {
  if (fs::path(path).extension().empty()) path += ".zip";
  return path;
}

// Called on the collecting thread. Message boxes belong to the main thread, so the box is queued
// to the application object's event loop.
void ShowFailure() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app,
      [] {
        Prompter().ShowMessage(TMessageKind::mkWarning, "Tessaline",
                               "Failed to extract system logs.");
      },
      Qt::QueuedConnection);
}

}  // namespace

TGUIDebug::TGUIDebug(std::string path) : FPath(std::move(path)) {
  int error = 0;
  FZip = zip_open(FPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (FZip == nullptr) throw CustomVeqException("Cannot create " + FPath);
}

TGUIDebug::~TGUIDebug() {
  if (FZip != nullptr) zip_discard(FZip);
}

bool TGUIDebug::ExtractLogs() {
  if (FZip == nullptr) return false;
  try {
    AddEntry(std::string("logs/") + SystemReportName(), BuildSystemReport());
    AddFolder({});
    if (!FSkipped.empty()) {
      std::string list;
      for (const std::string& name : FSkipped) list += name + "\n";
      AddEntry(kSkippedEntry, std::move(list));
    }
  } catch (const std::exception&) {
    return false;
  }
  // zip_close frees the handle only when it succeeds. Clearing FZip then keeps the destructor from
  // discarding a freed archive; after a failure the destructor still has to discard it.
  const bool written = zip_close(FZip) == 0;
  if (written) FZip = nullptr;
  return written;
}

// `relative` is empty for the data folder itself and carries no slash at either end below it:
// "app.json" inside "config" becomes "config/app.json", the form that the secret checks and
// kSettingsEntry compare with.
void TGUIDebug::AddFolder(const std::string& relative) {
  const fs::path folder = fs::path(Paths().DataDir) / relative;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) {
    FSkipped.push_back(relative + "/");
    return;
  }
  std::vector<std::string> names;
  // A failed increment turns the iterator into the end, so the loop stops. The names read so far
  // are still packed, and the folder is also listed as skipped.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  if (error) FSkipped.push_back(relative + "/");
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string child = relative.empty() ? name : relative + "/" + name;
    // symlink_status does not follow links, so a link is neither folder nor regular file here and
    // is passed over; the walk cannot run in circles through one.
    const fs::file_status status = fs::symlink_status(folder / name, error);
    if (fs::is_directory(status)) {
      if (!IsSecretFolder(child)) AddFolder(child);
    } else if (fs::is_regular_file(status)) {
      if (!IsSecretFile(child)) AddFile(child);
    }
  }
}

void TGUIDebug::AddFile(const std::string& relative) {
  std::string bytes;
  // Joined without a separator, so DataDir has to end in a slash.
  if (!ReadFileBytes(Paths().DataDir + relative, bytes)) {
    FSkipped.push_back(relative);
    return;
  }
  if (relative == kSettingsEntry) {
    std::optional<std::string> masked = MaskedSettings(bytes);
    if (!masked) {
      // Text that cannot be parsed cannot be masked either, so the file is left out instead of
      // being packed as it stands.
      FSkipped.push_back(relative);
      return;
    }
    bytes = std::move(*masked);
  }
  AddEntry(relative, std::move(bytes));
}

void TGUIDebug::AddEntry(const std::string& name, std::string bytes) {
  // zip_source_buffer keeps a pointer to the bytes, not a copy, and they are read at zip_close. A
  // growing deque leaves its earlier strings in place; a vector could move them and leave the
  // pointers dangling.
  const std::string& data = FBuffers.emplace_back(std::move(bytes));
  zip_source_t* source = zip_source_buffer(FZip, data.data(), data.size(), 0);
  if (source == nullptr) throw CustomVeqException("Cannot add " + name);
  const zip_int64_t index =
      zip_file_add(FZip, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  // After a successful add the archive owns the source, so it is freed here only on failure.
  if (index < 0) {
    zip_source_free(source);
    throw CustomVeqException("Cannot add " + name);
  }
  zip_set_file_compression(FZip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
}

std::string TGUIDebug::DefaultFileName() {
  const std::time_t now = std::chrono::system_clock::to_time_t(Now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d_%H-%M-%S", &local);
  return std::string("VEQ.") + text + ".zip";
}

void TGUIDebug::CollectDebugLogs(bool wait) {
  const std::string desktop =
      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
  const std::string suggested =
      desktop.empty() ? DefaultFileName() : desktop + "/" + DefaultFileName();
  const std::optional<std::string> chosen =
      Prompter().SaveFileName("Tessaline", "ZIP file (*.zip)", suggested);
  if (!chosen || chosen->empty()) return;
  std::thread thread([path = WithZipExtension(*chosen)] {
    bool written = false;
    // An exception that left the thread's function would end the program, so each failure becomes
    // `written` staying false.
    try {
      TGUIDebug debug(path);
      written = debug.ExtractLogs();
    } catch (...) {
    }
    if (written) {
      OpenFolder(path);
    } else {
      ShowFailure();
    }
  });
  if (wait) {
    thread.join();
  } else {
    thread.detach();
  }
}

TGUIDebug::TFolderOpener TGUIDebug::SetFolderOpener(TFolderOpener opener) {
  std::lock_guard lock(gOpenerLock);
  TFolderOpener previous = std::move(gOpener);
  gOpener = std::move(opener);
  return previous;
}

}  // namespace veq
