#include "gui/applications/apps_manager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "foundation/system/process_utils.h"
#include "gui/applications/desktop_entries.h"
#include "gui/data_module.h"

namespace veq {
namespace {

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A file the system runs through an interpreter ("#!"), as wrappers of programs are.
bool IsScript(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[2] = {};
  return file.read(magic, 2) && magic[0] == '#' && magic[1] == '!';
}

// The item's own path, then the programs it starts.
std::vector<std::string> PathsOf(const TAppInfoItem& app) {
  std::vector<std::string> paths = {app.FilePath};
  paths.insert(paths.end(), app.RunPaths.begin(), app.RunPaths.end());
  return paths;
}

template <typename Apps>
auto FindApp(Apps& apps, const std::string& path) {
  return std::find_if(apps.begin(), apps.end(), [&](const TAppInfoItem& app) {
    return app.FilePath == path ||
           std::find(app.RunPaths.begin(), app.RunPaths.end(), path) != app.RunPaths.end();
  });
}

}  // namespace

TVEQAppsManager::TVEQAppsManager(T_& dataModule) : FDataModule(dataModule) {
  FBrowserMonitor.OnBrowsersChanged = [this] { PopulateApps(); };
  FProcessMonitor.OnProcessesDetected = [this](const std::vector<std::string>& paths) {
    ProcessesDetected(paths);
  };
  FDataModule.OnSendAppsToService = [this] { SendAppsToService(); };
}

TVEQAppsManager::~TVEQAppsManager() {
  FDataModule.OnSendAppsToService = nullptr;
  StopMonitors();
}

void TVEQAppsManager::PopulateApps() {
  FDataModule.FilteredApps.Load();
  Clear();
  for (const TRegistryBrowserItem& browser : FBrowserMonitor.Browsers()) {
    TAppInfoItem app;
    app.FilePath = browser.Path;
    app.Description = browser.Description;
    app.Title = browser.Name;
    app.Filename = browser.FileName;
    app.Icon = browser.Icon;
    app.IsBrowser = true;
    app.IsFiltered = FilteredFlag(browser.Path);
    Add(std::move(app));
  }
  for (const std::string& path : FDataModule.FilteredApps.GetPaths()) Add(path);
  SendAppsToService();
}

void TVEQAppsManager::StartMonitors() { FProcessMonitor.SetActive(true); }

void TVEQAppsManager::StopMonitors() { FProcessMonitor.SetActive(false); }

void TVEQAppsManager::Add(TAppInfoItem app) {
  if (app.FilePath.empty() || Get(app.FilePath) != nullptr) return;
  if (TAppInfoItem* wrapper = WrapperOf(app.FilePath)) {
    wrapper->RunPaths.push_back(std::move(app.FilePath));
    return;
  }
  FApps.push_back(std::move(app));
}

void TVEQAppsManager::Add(const std::string& path) {
  TAppInfoItem app = GetInfoForEXE(path);
  app.IsFiltered = FilteredFlag(app.FilePath);
  Add(std::move(app));
}

void TVEQAppsManager::Add(const std::string& path, const std::string& title,
                          const std::string& description) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return;
  TAppInfoItem app = GetInfoForEXE(path);
  app.Title = title;
  app.Description = description;
  app.IsFiltered = IsFiltered(app.FilePath);
  Add(std::move(app));
}

void TVEQAppsManager::Clear() { FApps.clear(); }

const TAppInfoItem* TVEQAppsManager::Get(const std::string& path) const {
  const auto found = FindApp(FApps, path);
  return found == FApps.end() ? nullptr : &*found;
}

std::vector<std::string> TVEQAppsManager::GetAppPaths() const {
  std::vector<std::string> paths;
  for (const TAppInfoItem& app : FApps) paths.push_back(app.FilePath);
  return paths;
}

TAppInfoItem TVEQAppsManager::GetInfoForEXE(const std::string& path) {
  TAppInfoItem app;
  app.FilePath = path;
  app.Filename = FileName(path);
  app.Title = app.Filename;
  app.Description = path;
  if (const auto entry = FindDesktopEntry(path)) {
    if (!entry->Name.empty()) app.Title = entry->Name;
    if (!entry->Comment.empty()) app.Description = entry->Comment;
    app.Icon = entry->Icon;
  }
  return app;
}

bool TVEQAppsManager::IsFiltered(const std::string& path) const {
  const TAppInfoItem* app = Get(path);
  return app == nullptr || app->IsFiltered;
}

bool TVEQAppsManager::IsWorking(const std::string& path) const {
  const TAppInfoItem* app = Get(path);
  return app != nullptr && app->IsWorking;
}

void TVEQAppsManager::ReloadWorkingState() {
  std::set<std::string> paths, names;
  for (const std::string& path : TProcessUtils::GetRunningProcesses(true)) {
    // A process whose program cannot be read (a kernel thread, another user's) names nothing.
    if (path.empty()) continue;
    paths.insert(path);
    names.insert(FileName(path));
  }
  for (TAppInfoItem& app : FApps) {
    // Only a wrapper goes by its name: another program of the same name elsewhere is not this one.
    app.IsWorking =
        paths.contains(app.FilePath) || (names.contains(app.Filename) && IsScript(app.FilePath));
  }
}

void TVEQAppsManager::SendAppsToService() {
  TAddFilteredApps list;
  for (const TAppInfoItem& app : FApps) {
    for (const std::string& path : PathsOf(app)) {
      list.apps.push_back(TTessalineFilteredApp::Create(path, app.IsFiltered));
    }
  }
  FDataModule.IPCClient.SendTypedCommand("AddFilteredApps", list);
}

void TVEQAppsManager::SetFiltered(const std::string& path, bool isFiltered) {
  std::vector<std::string> paths = {path};
  if (const auto found = FindApp(FApps, path); found != FApps.end()) {
    found->IsFiltered = isFiltered;
    paths = PathsOf(*found);
  }
  for (const std::string& edited : paths) {
    FDataModule.IPCClient.SendTypedCommand(
        "EditFilteredApp",
        TEditFilteredApp::Create(TTessalineFilteredApp::Create(edited, isFiltered),
                                 TEditFilteredApp::kEdit));
  }
}

void TVEQAppsManager::DeleteApp(const std::string& path) {
  const auto found = FindApp(FApps, path);
  if (found == FApps.end()) return;
  const std::vector<std::string> paths = PathsOf(*found);
  FApps.erase(found);
  for (const std::string& deleted : paths) {
    FDataModule.IPCClient.SendTypedCommand(
        "EditFilteredApp", TEditFilteredApp::Create(TTessalineFilteredApp::Create(deleted, false),
                                                    TEditFilteredApp::kDelete));
  }
}

TAppInfoItem* TVEQAppsManager::WrapperOf(const std::string& path) {
  const std::string name = FileName(path);
  if (name.empty()) return nullptr;
  for (TAppInfoItem& app : FApps) {
    if (app.Filename == name && app.FilePath != path && IsScript(app.FilePath)) return &app;
  }
  return nullptr;
}

bool TVEQAppsManager::FilteredFlag(const std::string& path) const {
  const TFilteredApps& list = FDataModule.FilteredApps;
  return !list.HasApp(path) || list.IsAppEnabled(path);
}

void TVEQAppsManager::ProcessesDetected(const std::vector<std::string>& paths) {
  bool added = false;
  for (const std::string& path : paths) {
    if (Get(path) != nullptr) continue;
    Add(path);
    added = true;
  }
  if (added) SendAppsToService();
}

}  // namespace veq
