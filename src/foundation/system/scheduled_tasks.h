#pragma once
// The daily task that starts the desktop program's silent update, kept as a systemd timer.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veq {

inline constexpr const char* kUpdaterTaskName = "Tessaline Updater";
inline constexpr const char* kSyncTaskName = "Tessaline Sync";

struct TScheduledTask {
  std::string Name;
  std::string Program;
  std::string Arguments;
  std::string Description;
  std::string Author;
  std::string StartBoundary;  // local time, "yyyy-mm-ddThh:nn:ss"; runs daily at its time
  int RandomDelaySeconds = 0;
  bool StartWhenAvailable = true;  // run after a missed start
};

// Where tasks are kept: systemd units, or a recording fake in tests.
class ITaskScheduler {
 public:
  virtual ~ITaskScheduler() = default;
  // False when no scheduler is reachable; the task routines then do nothing.
  virtual bool Connect() = 0;
  virtual std::optional<TScheduledTask> Find(const std::string& name) = 0;
  virtual bool Register(const TScheduledTask& task) = 0;
  virtual bool Delete(const std::string& name) = 0;
};

// Runs a command (systemctl) and tells whether it succeeded.
using TCommandRunner = std::function<bool(const std::vector<std::string>& argv)>;

// Writes "<unit>.service" and "<unit>.timer" into `unitDir` (a task named "Tessaline Updater"
// becomes "tessaline-updater") and has systemd reload and enable them through `runner`.
std::shared_ptr<ITaskScheduler> MakeSystemdTaskScheduler(std::string unitDir,
                                                         TCommandRunner runner);

// The updater task as the system registers it.
TScheduledTask UpdaterTaskDefinition();

void DeleteScheduledTask(const std::string& name);
void DeleteUpdaterAndSyncTasks();
void DeleteUpdaterTask();
// Creates the updater task when missing; replaces it (once per call) when it does not run
// exactly the installed desktop program with "/updateSilent".
void EnsureUpdaterTask(bool isRetry = false);

// Replaces the scheduler and returns the previous one; nullptr restores systemd in the first of
// SystemFolders().UnitDirs. For tests.
std::shared_ptr<ITaskScheduler> SetTaskScheduler(std::shared_ptr<ITaskScheduler> scheduler);

}  // namespace veq
