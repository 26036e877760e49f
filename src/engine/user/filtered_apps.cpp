/*
 * Keeps an ordered list of program paths, each with a switch, and copies it to and from a JSON
 * file. Edits take the list lock exclusively; queries share it and hand out copies, so callers
 * hold no reference into the list. An edit that changed something calls OnChanged once the lock is
 * released. Editing does not save: SaveToFile writes the list as it stands at that moment, and
 * Load replaces the whole list with the entries it accepts from the file.
 */
#include "engine/user/filtered_apps.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_set>

#include "engine/user/user_json_file.h"
#include "foundation/files/paths.h"
#include "foundation/files/save_retry.h"

namespace veq {
namespace {

constexpr std::string_view kAppsTag = "[Apps]";

using TApps = std::vector<TTessalineFilteredApp>;

// The iterator into FApps is valid only while FAppsLock is held, because another thread's edit can
// move or erase the elements.
TApps::iterator Find(TApps& apps, std::string_view path) {
  return std::find_if(apps.begin(), apps.end(),
                      [path](const TTessalineFilteredApp& app) { return app.fullPath == path; });
}

TApps::const_iterator Find(const TApps& apps, std::string_view path) {
  return std::find_if(apps.begin(), apps.end(),
                      [path](const TTessalineFilteredApp& app) { return app.fullPath == path; });
}

// With the error_code overload a missing or unreadable path answers false instead of throwing, and
// so does a directory.
bool ExecutableExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

}  // namespace

TFilteredApps::TFilteredApps(ILogPtr log) : TStringListBase(std::move(log)) {
  SetFilterId(kFilterId);
  SetFilePath(Paths().ApplicationsFile);
}

void TFilteredApps::SetApp(std::string_view path, bool enabled) {
  bool changed = false;
  {
    std::unique_lock lock(FAppsLock);
    const auto app = Find(FApps, path);
    if (app == FApps.end()) {
      FApps.push_back(TTessalineFilteredApp::Create(std::string(path), enabled));
      changed = true;
    } else if (app->enabled != enabled) {
      app->enabled = enabled;
      changed = true;
    }
  }
  // Called outside the lock scope: a handler that queries the list takes FAppsLock again, which
  // std::shared_mutex does not allow on the thread that already owns it.
  if (changed) Changed();
}

void TFilteredApps::RemoveApp(std::string_view path) {
  {
    std::unique_lock lock(FAppsLock);
    const auto app = Find(FApps, path);
    if (app == FApps.end()) return;
    FApps.erase(app);
  }
  Changed();
}

bool TFilteredApps::SetApps(const std::vector<std::string>& paths, bool enabled) {
  // The replacement is complete before the list is touched, so it is swapped in whole or not
  // at all.
  TApps apps;
  apps.reserve(paths.size());
  // The views point into the strings of `paths`, which outlive the set, and not into `apps`.
  std::unordered_set<std::string_view> seen;
  for (const std::string& path : paths) {
    if (seen.insert(path).second) apps.push_back(TTessalineFilteredApp::Create(path, enabled));
  }
  {
    std::unique_lock lock(FAppsLock);
    // Neither side holds a path twice, so equal sizes and every listed path being in `seen` mean
    // equal sets; order is not compared. With the list a, b and the input b, a, a the sizes are 2
    // and 2, and the list stays a, b.
    const bool same = apps.size() == FApps.size() &&
                      std::all_of(FApps.begin(), FApps.end(),
                                  [&seen](const auto& app) { return seen.contains(app.fullPath); });
    if (same) return false;
    FApps = std::move(apps);
  }
  Changed();
  return true;
}

std::vector<std::string> TFilteredApps::GetPaths() const {
  std::shared_lock lock(FAppsLock);
  std::vector<std::string> paths;
  paths.reserve(FApps.size());
  for (const TTessalineFilteredApp& app : FApps) paths.push_back(app.fullPath);
  return paths;
}

std::vector<std::string> TFilteredApps::GetEnabledPaths() const {
  std::shared_lock lock(FAppsLock);
  std::vector<std::string> paths;
  for (const TTessalineFilteredApp& app : FApps) {
    if (app.enabled) paths.push_back(app.fullPath);
  }
  return paths;
}

std::vector<std::string> TFilteredApps::GetDisabledPaths() const {
  std::shared_lock lock(FAppsLock);
  std::vector<std::string> paths;
  for (const TTessalineFilteredApp& app : FApps) {
    if (!app.enabled) paths.push_back(app.fullPath);
  }
  return paths;
}

bool TFilteredApps::IsAppEnabled(std::string_view path) const {
  std::shared_lock lock(FAppsLock);
  const auto app = Find(FApps, path);
  return app != FApps.end() && app->enabled;
}

bool TFilteredApps::HasApp(std::string_view path) const {
  std::shared_lock lock(FAppsLock);
  return Find(FApps, path) != FApps.end();
}

void TFilteredApps::Load() {
  const std::string path = GetFilePath();
  if (path.empty()) return;
  const std::optional<nlohmann::ordered_json> file = ReadUserJsonFile(path, Log(), kAppsTag);
  if (!file) return;
  if (!file->is_object()) {
    SetAsideCorruptFile(path, "not a JSON object", Log(), kAppsTag);
    return;
  }
  // Filled without the lock, since each entry costs a file system check; readers see the old list
  // until the swap at the end.
  TApps apps;
  for (const auto& [name, value] : file->items()) {
    if (!value.is_object()) continue;
    TTessalineFilteredApp app;
    FromJson(nlohmann::json(value), app);
    if (ExecutableExists(app.fullPath) && Find(apps, app.fullPath) == apps.end()) {
      apps.push_back(std::move(app));
    }
  }
  std::unique_lock lock(FAppsLock);
  FApps = std::move(apps);
}

void TFilteredApps::SaveToFile() {
  const std::string path = GetFilePath();
  if (path.empty()) return;
  std::optional<std::string> failure;
  {
    // Taken before the list is read: otherwise a slower thread could write its older copy over a
    // newer one. FAppsLock is held just for the copying, so the disk write does not block queries.
    std::lock_guard save(saveLock_);
    nlohmann::ordered_json file = nlohmann::ordered_json::object();
    {
      std::shared_lock lock(FAppsLock);
      for (const TTessalineFilteredApp& app : FApps) file[app.fullPath] = ToJson(app);
    }
    failure = WriteUserJsonFile(path, file, TJsonLayout::Indented, Log(), kAppsTag);
  }
  // Reported after saveLock_ is released, because the callback runs SaveToFile again and takes
  // that mutex. The callback captures `this`, so the list must outlive a pending retry.
  TSaveRetry* retry = SaveRetry();
  if (retry == nullptr) return;
  if (failure) {
    retry->Failed(path, *failure, [this] { SaveToFile(); });
  } else {
    retry->Saved(path);
  }
}

bool TFilteredApps::IsStored() const {
  std::error_code error;
  return !GetFilePath().empty() && std::filesystem::exists(GetFilePath(), error);
}

void TFilteredApps::Changed() {
  if (OnChanged) OnChanged(*this);
}

}  // namespace veq
