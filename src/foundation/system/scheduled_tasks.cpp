#include "foundation/system/scheduled_tasks.h"

#include <filesystem>
#include <mutex>
#include <sstream>
#include <utility>

#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/files/system_files.h"
#include "foundation/system/process_utils.h"
#include "foundation/system/system_folders.h"
#include "foundation/text/quoted_words.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUpdaterArguments = "/updateSilent";
constexpr int kSystemctlTimeoutMs = 30000;

std::string UnitName(const std::string& taskName) {
  std::string unit;
  for (const char c : taskName) {
    if (c >= 'A' && c <= 'Z') {
      unit.push_back(static_cast<char>(c + 32));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      unit.push_back(c);
    } else {
      unit.push_back('-');
    }
  }
  return unit;
}

// systemd splits ExecStart= at blanks and reads quotes and backslashes: quote every word.
std::string QuoteWord(const std::string& word) {
  std::string out = "\"";
  for (const char c : word) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '%') out.push_back('%');  // systemd specifier
    out.push_back(c);
  }
  return out + "\"";
}

class SystemdTaskScheduler : public ITaskScheduler {
 public:
  SystemdTaskScheduler(std::string unitDir, TCommandRunner runner)
      : unitDir_(std::move(unitDir)), runner_(std::move(runner)) {
    if (!unitDir_.empty() && unitDir_.back() != '/') unitDir_.push_back('/');
  }

  bool Connect() override {
    std::error_code error;
    return fs::is_directory(unitDir_, error);
  }

  std::optional<TScheduledTask> Find(const std::string& name) override {
    const std::string service = TFileUtils::ReadTextFromFile(ServicePath(name));
    if (service.empty()) return std::nullopt;
    TScheduledTask task;
    task.Name = name;
    std::istringstream lines(service);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("ExecStart=", 0) == 0) {
        // The inverse of QuoteWord for the first words of an ExecStart= line.
        const auto words = SplitQuotedWords(line.substr(10), true);
        if (!words.empty()) task.Program = words[0];
        for (size_t i = 1; i < words.size(); ++i) {
          task.Arguments += (i > 1 ? " " : "") + words[i];
        }
      } else if (line.rfind("Description=", 0) == 0) {
        task.Description = line.substr(12);
      }
    }
    return task;
  }

  bool Register(const TScheduledTask& task) override {
    const std::string unit = UnitName(task.Name);
    std::string exec = QuoteWord(task.Program);
    std::istringstream args(task.Arguments);
    for (std::string arg; args >> arg;) exec += " " + QuoteWord(arg);
    // "2016-01-01T02:38:00" -> daily at 02:38:00, from that day on.
    const std::string time =
        task.StartBoundary.size() >= 19 ? task.StartBoundary.substr(11, 8) : "00:00:00";
    try {
      WriteSystemFile(ServicePath(task.Name), "[Unit]\nDescription=" + task.Description +
                                                  "\n\n[Service]\nType=oneshot\nExecStart=" + exec +
                                                  "\n");
      WriteSystemFile(TimerPath(task.Name),
                      "[Unit]\nDescription=" + task.Description + "\n\n[Timer]\nOnCalendar=*-*-* " +
                          time + "\nRandomizedDelaySec=" + std::to_string(task.RandomDelaySeconds) +
                          "\nPersistent=" + (task.StartWhenAvailable ? "true" : "false") +
                          "\n\n[Install]\nWantedBy=timers.target\n");
    } catch (const std::exception&) {
      return false;
    }
    return runner_({"systemctl", "daemon-reload"}) &&
           runner_({"systemctl", "enable", "--now", unit + ".timer"});
  }

  bool Delete(const std::string& name) override {
    const std::string unit = UnitName(name);
    runner_({"systemctl", "disable", "--now", unit + ".timer"});
    std::error_code error;
    fs::remove(TimerPath(name), error);
    const bool removed = fs::remove(ServicePath(name), error);
    runner_({"systemctl", "daemon-reload"});
    return removed;
  }

 private:
  std::string ServicePath(const std::string& name) const {
    return unitDir_ + UnitName(name) + ".service";
  }
  std::string TimerPath(const std::string& name) const {
    return unitDir_ + UnitName(name) + ".timer";
  }

  std::string unitDir_;
  TCommandRunner runner_;
};

// `argv` starts with "systemctl".
bool RunSystemctl(const std::vector<std::string>& argv) {
  const TProcessResult result = TProcessUtils::ExecuteAndCapture(
      SystemctlCommand({argv.begin() + 1, argv.end()}), {}, kSystemctlTimeoutMs);
  return result.Success && result.ExitCode == 0;
}

std::mutex gSchedulerLock;
std::shared_ptr<ITaskScheduler> gScheduler;

std::shared_ptr<ITaskScheduler> Scheduler() {
  std::lock_guard lock(gSchedulerLock);
  if (!gScheduler)
    gScheduler = MakeSystemdTaskScheduler(SystemFolders().UnitDirs.front(), RunSystemctl);
  return gScheduler;
}

// The task runs the installed desktop program, named by its normalised full path.
bool RunsTheDesktopProgram(const TScheduledTask& task) {
  const auto normal = [](const std::string& path) {
    return fs::path(path).lexically_normal().string();
  };
  return fs::path(task.Program).is_absolute() &&
         normal(task.Program) == normal(Paths().GuiExeFile) && task.Arguments == kUpdaterArguments;
}

}  // namespace

std::shared_ptr<ITaskScheduler> MakeSystemdTaskScheduler(std::string unitDir,
                                                         TCommandRunner runner) {
  return std::make_shared<SystemdTaskScheduler>(std::move(unitDir), std::move(runner));
}

TScheduledTask UpdaterTaskDefinition() {
  TScheduledTask task;
  task.Name = kUpdaterTaskName;
  task.Program = Paths().GuiExeFile;
  task.Arguments = kUpdaterArguments;
  task.Description = "Keeps Tessaline up-to-date";
  task.Author = "Velmora Ltd";
  task.StartBoundary = "2016-01-01T02:38:00";
  task.RandomDelaySeconds = 86400;
  task.StartWhenAvailable = true;
  return task;
}

void DeleteScheduledTask(const std::string& name) {
  const auto scheduler = Scheduler();
  if (!scheduler->Connect()) return;
  if (scheduler->Find(name)) scheduler->Delete(name);
}

void DeleteUpdaterAndSyncTasks() {
  DeleteScheduledTask(kUpdaterTaskName);
  DeleteScheduledTask(kSyncTaskName);
}

void DeleteUpdaterTask() { DeleteScheduledTask(kUpdaterTaskName); }

void EnsureUpdaterTask(bool isRetry) {
  const auto scheduler = Scheduler();
  if (!scheduler->Connect()) return;
  const auto existing = scheduler->Find(kUpdaterTaskName);
  if (!existing) {
    scheduler->Register(UpdaterTaskDefinition());
    return;
  }
  if (RunsTheDesktopProgram(*existing)) return;
  scheduler->Delete(kUpdaterTaskName);
  if (!isRetry) EnsureUpdaterTask(true);
}

std::shared_ptr<ITaskScheduler> SetTaskScheduler(std::shared_ptr<ITaskScheduler> scheduler) {
  std::lock_guard lock(gSchedulerLock);
  return std::exchange(gScheduler, std::move(scheduler));
}

}  // namespace veq
