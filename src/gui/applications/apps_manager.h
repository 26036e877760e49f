#pragma once
// The desktop program's one list of the applications whose traffic the service may filter: the
// desktop's browsers, the applications of the filtered-applications list and the known
// programs seen running. Every change the user makes goes to the service at once; the whole
// list goes again when it is rebuilt, when a new running program is found and when the service
// greets the program. Paths are kept and compared exactly as the system gives them. A wrapper
// script and the programs of its file name it starts elsewhere (/usr/bin/chromium and
// /usr/lib/chromium/chromium) are one item: the service is told every path under its one switch.
// Created by the main window and used on the main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/applications/browser_monitor.h"
#include "gui/applications/process_monitor.h"

namespace veq {

class T_;

struct TAppInfoItem {
  std::string FilePath;     // the program's full path, also the key
  std::string Description;  // the desktop entry's comment, else the path
  std::string Title;        // the desktop entry's name, else the file name
  std::string Filename;     // the file name its processes run under
  std::string Icon;         // the desktop entry's icon, empty without an entry
  // The programs this item, a wrapper script, starts: the paths the service sees them run under.
  std::vector<std::string> RunPaths;
  bool IsFiltered = false;
  bool IsBrowser = false;
  bool IsWorking = false;
};

class TVEQAppsManager {
 public:
  // Reads the browsers, starts the folder watch and sends the list whenever the service greets
  // the program; the process scan waits for StartMonitors.
  explicit TVEQAppsManager(T_& dataModule);
  ~TVEQAppsManager();
  TVEQAppsManager(const TVEQAppsManager&) = delete;
  TVEQAppsManager& operator=(const TVEQAppsManager&) = delete;

  // Rebuilds the list from the browsers and the filtered-applications file, and sends it.
  void PopulateApps();
  void StartMonitors();
  void StopMonitors();

  // Keeps the first item of a path; an item without a path is dropped, and the program of a
  // listed wrapper script joins the wrapper's item.
  void Add(TAppInfoItem app);
  // An item for the program, filtered unless the filtered-applications list switched it off.
  void Add(const std::string& path);
  // Only for an existing file, with the given texts.
  void Add(const std::string& path, const std::string& title, const std::string& description);
  void Clear();
  // The item of the path, its own or a program it starts; nullptr when the path is not listed.
  // Valid until the list changes.
  const TAppInfoItem* Get(const std::string& path) const;
  std::vector<std::string> GetAppPaths() const;
  // In the order the items were added.
  const std::vector<TAppInfoItem>& AppsList() const { return FApps; }

  // The program's texts from the desktop entry that starts it.
  static TAppInfoItem GetInfoForEXE(const std::string& path);
  // True for a path that is not listed.
  bool IsFiltered(const std::string& path) const;
  // False for a path that is not listed.
  bool IsWorking(const std::string& path) const;
  // An item works while a process of its path runs, or for a wrapper script, a process of its
  // file name anywhere.
  void ReloadWorkingState();

  // "AddFilteredApps" with every item.
  void SendAppsToService();
  // Sets the flag of a listed item and sends "EditFilteredApp" with action 0 for each of its
  // paths; for a path not listed, sends it for that path alone.
  void SetFiltered(const std::string& path, bool isFiltered);
  // Removes a listed item and sends "EditFilteredApp" with action 1 for each of its paths;
  // nothing for another path.
  void DeleteApp(const std::string& path);

  TBrowserMonitor& BrowserMonitor() { return FBrowserMonitor; }
  TProcessMonitor& ProcessMonitor() { return FProcessMonitor; }

  // The main window refreshes its rows of protected applications after a switch changed.
  std::function<void()> OnProtectionChanged;

 private:
  bool FilteredFlag(const std::string& path) const;
  // The listed wrapper script that starts the program at `path`, if any.
  TAppInfoItem* WrapperOf(const std::string& path);
  void ProcessesDetected(const std::vector<std::string>& paths);

  T_& FDataModule;
  TBrowserMonitor FBrowserMonitor;
  TProcessMonitor FProcessMonitor;
  std::vector<TAppInfoItem> FApps;
};

}  // namespace veq
