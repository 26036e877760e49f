#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

class TProcessServiceControl final : public IServiceControl {
 public:
  TProcessServiceControl(std::string program, std::vector<std::string> args, std::string pidFile)
      : program_(std::move(program)), args_(std::move(args)), pidFile_(std::move(pidFile)) {}

  TServiceState State() override {
    std::error_code error;
    if (!std::filesystem::is_regular_file(program_, error)) return TServiceState::NotFound;
    const pid_t pid = WrittenPid();
    if (ProcessRuns(pid)) return TServiceState::Active;
    if (ProcessRuns(started_)) return TServiceState::Activating;  // not serving yet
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

 private:
  pid_t WrittenPid() const {
    std::ifstream in(pidFile_);
    pid_t pid = 0;
    return in >> pid ? pid : 0;
  }

  const std::string program_;
  const std::vector<std::string> args_;
  const std::string pidFile_;
  pid_t started_ = 0;
};

}  // namespace

std::unique_ptr<IServiceControl> MakeProcessServiceControl(std::string program,
                                                           std::vector<std::string> args,
                                                           std::string pidFile) {
  return std::make_unique<TProcessServiceControl>(std::move(program), std::move(args),
                                                  std::move(pidFile));
}

}  // namespace veq
