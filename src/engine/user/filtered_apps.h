#pragma once
// The applications whose traffic the core filters: each program's full path with a switch,
// stored in config/applications.json. The core hands the enabled paths to the interception
// layer, its command set edits the list one application at a time and then saves it, and the
// desktop program reads the same file. Paths are kept and compared exactly as given, since
// Linux paths are case-sensitive.
//
// The file is one JSON object with a member per application, in list order, named by its path:
//   {"/usr/bin/firefox-esr": {"fullPath": "/usr/bin/firefox-esr", "enabled": true}, ...}
// Only the values count when it is read.

#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/user/string_list_base.h"
#include "foundation/records/ipc_records.h"

namespace veq {

class IFilteredApps {
 public:
  virtual ~IFilteredApps() = default;
  // Adds the path with the switch, or sets the switch of a path already listed.
  virtual void SetApp(std::string_view path, bool enabled) = 0;
  virtual void RemoveApp(std::string_view path) = 0;
  // Replaces the list with the paths (a repeated path counts once, the first), all with the
  // one switch. False, and nothing changed, when the list already holds exactly these paths,
  // whatever their switches.
  virtual bool SetApps(const std::vector<std::string>& paths, bool enabled) = 0;
  // In list order.
  virtual std::vector<std::string> GetPaths() const = 0;
  virtual std::vector<std::string> GetEnabledPaths() const = 0;
  virtual std::vector<std::string> GetDisabledPaths() const = 0;
  // False for a path not in the list.
  virtual bool IsAppEnabled(std::string_view path) const = 0;
  virtual bool HasApp(std::string_view path) const = 0;
};

class TFilteredApps final : public TStringListBase, public IFilteredApps {
 public:
  static constexpr int kFilterId = 996;

  // Loads Paths().ApplicationsFile at once. Problems with the file go to `log` (none: dropped).
  explicit TFilteredApps(ILogPtr log = nullptr);
  TFilteredApps(const TFilteredApps&) = delete;
  TFilteredApps& operator=(const TFilteredApps&) = delete;

  // The editing operations fire OnChanged after a change, on the caller's thread; none saves.
  void SetApp(std::string_view path, bool enabled) override;
  void RemoveApp(std::string_view path) override;
  bool SetApps(const std::vector<std::string>& paths, bool enabled) override;
  std::vector<std::string> GetPaths() const override;
  std::vector<std::string> GetEnabledPaths() const override;
  std::vector<std::string> GetDisabledPaths() const override;
  bool IsAppEnabled(std::string_view path) const override;
  bool HasApp(std::string_view path) const override;

  // Replaces the list with the file's applications whose executable still exists (the first
  // entry of a path wins). A missing file changes nothing; a corrupt one is logged and moved
  // aside, and the list stays as it was. Does not fire OnChanged.
  void Load() override;
  // Writes the file atomically; a failure is logged, leaves the file as it was and goes to the
  // save retry when one is set (SetSaveRetry).
  void SaveToFile();
  // Whether the file exists: a list was stored at some time (an empty one too).
  bool IsStored() const;

 private:
  void Changed();

  mutable std::shared_mutex FAppsLock;
  std::vector<TTessalineFilteredApp> FApps;  // in the order the paths were added
  std::mutex saveLock_;                      // one save at a time, each with the latest list
};

}  // namespace veq
