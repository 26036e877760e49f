#include "service/veq_service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/veq_exports.h"
#include "foundation/files/paths.h"
#include "foundation/files/system_files.h"
#include "ipc/ipc_wire.h"
#include "service/dynamic_library.h"
#include "service/systemd_notify.h"
#include "service/veq_main_thread.h"

namespace veq {
namespace {

// The service's own few lines (refused clients) go to the journal through stderr.
class TStderrLog final : public ILog {
 public:
  void Error(std::string_view msg) override { Write("ERROR", msg); }
  void Warning(std::string_view msg) override { Write("WARNING", msg); }
  void Info(std::string_view msg) override { Write("INFO", msg); }
  void Verbose(std::string_view) override {}
  void NativeLog(int, std::string_view) override {}

 private:
  static void Write(const char* level, std::string_view msg) {
    std::fprintf(stderr, "%s - %.*s\n", level, static_cast<int>(msg.size()), msg.data());
  }
};

// The install and uninstall steps run one at a time: two removals at once would each find the
// stores half done by the other and report roots that the other was just taking out. The lock is
// the data folder's, which a removal leaves; a second step waits for the first, and then finds
// what the first left.
class TStepsLock {
 public:
  TStepsLock() {
    std::error_code ignored;
    std::filesystem::create_directories(Paths().DataDir, ignored);
    fd_ = open(Paths().DataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    std::puts("Another install or uninstall step is running: this one waits for it to end.");
    std::fflush(stdout);
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TStepsLock() {
    if (fd_ >= 0) close(fd_);
  }
  TStepsLock(const TStepsLock&) = delete;
  TStepsLock& operator=(const TStepsLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

int TVEQService::RunCoreExport(const std::string& corePath, const std::string& name) {
  TDynamicLibrary library;
  if (!library.LoadLibrary(corePath)) return 1;
  void* const symbol = library.GetSymbol(name);
  if (symbol == nullptr) return 1;
  const TStepsLock steps;
  try {
    if (name == "VEQ_Uninstall") return reinterpret_cast<TVEQUninstallProc>(symbol)() == 0 ? 0 : 1;
    reinterpret_cast<TVEQInstallProc>(symbol)();
  } catch (...) {
    return 1;
  }
  return 0;
}

int TVEQService::Execute(const std::string& corePath) {
  std::error_code ignored;
  std::filesystem::create_directories(Paths().RunDir, ignored);
  // Open to everyone, as systemd makes it: the files inside say who may use them (the proxy's
  // addresses are for every user).
  std::filesystem::permissions(Paths().RunDir, std::filesystem::perms(kSystemFolderMode), ignored);
  const std::string pidFile = Paths().RunDir + kServicePidFileName;

  boost::asio::io_context loop;
  boost::asio::signal_set signals(loop, SIGTERM, SIGINT);
  signals.async_wait([&loop](const boost::system::error_code& error, int) {
    if (!error) loop.stop();
  });

  // The kit arms systemd's watchdog once it runs and pings it from its accepting loop; until
  // then, and in a service whose kit never starts, nothing would ping it.
  NotifyServiceManager("WATCHDOG_USEC=0");
  std::unique_ptr<TVEQMainThread> mainThread;
  try {
    mainThread = std::make_unique<TVEQMainThread>(loop, corePath, DefaultPipePath(),
                                                  std::make_shared<TStderrLog>());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Service failed on execute: %s\n", e.what());
    return 1;
  }
  mainThread->OnQuitForce = [&loop] { loop.stop(); };
  std::ofstream(pidFile) << getpid() << '\n';
  mainThread->Start();
  NotifyServiceManager("READY=1");

  loop.run();

  mainThread.reset();
  std::filesystem::remove(pidFile, ignored);
  return 0;
}

}  // namespace veq
