#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/system/spawn.h"
#include "platform/services/service_control.h"

namespace veq {
namespace {

// How long a stopping service is given, checked every 100 ms.
constexpr int kStopPolls = 100;

// Running and not a zombie.
bool ProcessRuns(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Whether some process holds an flock on `path`, as /proc/locks lists it: taking the lock to
// find out could make a service that starts that moment find it taken and give up.
bool Locked(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    // "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"; waiters show "->" first.
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, id;
    if (fields >> number >> kind >> advisory >> mode >> pid >> id && kind == "FLOCK" &&
        id == file) {
      return true;
    }
  }
  return false;
}

class TProcessServiceControl final : public IServiceControl {
 public:
  TProcessServiceControl(std::string program, std::vector<std::string> args, std::string pidFile,
                         std::string lockFile)
      : program_(std::move(program)),
        args_(std::move(args)),
        pidFile_(std::move(pidFile)),
        lockFile_(std::move(lockFile)) {}

  TServiceState State() override {
    std::error_code error;
    if (!std::filesystem::is_regular_file(program_, error)) return TServiceState::NotFound;
    const pid_t pid = WrittenPid();
    if (ProcessRuns(pid)) return TServiceState::Active;
    // Not serving yet: ours, or a copy started elsewhere that has the lock.
    if (ProcessRuns(started_) || Locked(lockFile_)) return TServiceState::Activating;
    return TServiceState::Inactive;
  }

  pid_t MainPid() override { return State() == TServiceState::Active ? WrittenPid() : 0; }

  bool Start() override {
    const TServiceState state = State();
    if (state == TServiceState::NotFound) return false;
    if (state == TServiceState::Active || state == TServiceState::Activating) return true;
    std::vector<std::string> argv = {program_};
    argv.insert(argv.end(), args_.begin(), args_.end());
    const pid_t pid = SpawnProcess(argv);
    if (pid <= 0) return false;
    ReapInBackground(pid);
    started_ = pid;
    return true;
  }

  bool Stop() override {
    const pid_t pid = WrittenPid();
    if (!ProcessRuns(pid)) return true;
    kill(pid, SIGTERM);
    for (int i = 0; i < kStopPolls && ProcessRuns(pid); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !ProcessRuns(pid);
  }

  bool Enable() override { return false; }
  bool Disable() override { return false; }
  bool Delete() override { return Stop(); }
  bool Failed() override {
    const pid_t pid = WrittenPid();
    return pid > 0 && !ProcessRuns(pid);
  }

 private:
  pid_t WrittenPid() const {
    std::ifstream in(pidFile_);
    pid_t pid = 0;
    return in >> pid ? pid : 0;
  }

  const std::string program_;
  const std::vector<std::string> args_;
  const std::string pidFile_;
  const std::string lockFile_;
  pid_t started_ = 0;
};

}  // namespace

std::unique_ptr<IServiceControl> MakeProcessServiceControl(std::string program,
                                                           std::vector<std::string> args,
                                                           std::string pidFile,
                                                           std::string lockFile) {
  return std::make_unique<TProcessServiceControl>(std::move(program), std::move(args),
                                                  std::move(pidFile), std::move(lockFile));
}

}  // namespace veq
