#pragma once
// The core library started through its exports in a child process (veq_corehost), installed in
// one temporary folder (core_installation.h), so that every location it writes lies inside it.
// Lines go to the host as they are sent; its output comes back as JSON lines.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/system/spawn.h"
#include "tests/core/service/core_installation.h"
#include "tests/support/file_io.h"

namespace veq::test {

// Whether the installed service runs on this machine: its pid file names a live process of the
// installed program.
inline bool InstalledServiceRuns() {
  int pid = 0;
  std::istringstream(ReadFile("/run/tessaline/TessalineService.pid")) >> pid;
  std::error_code error;
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return pid > 0 && !error && program.string().starts_with("/opt/tessaline/");
}

// The system locations the core could write (or entries inside them) changed since `since`;
// a test through the exports expects none. While the installed service runs, its data and run
// folders are its own to write (its log, its settings), and are left out.
inline std::vector<std::string> SystemLocationsChangedSince(std::filesystem::file_time_type since) {
  namespace fs = std::filesystem;
  const bool installedRuns = InstalledServiceRuns();
  static const char* const kLocations[] = {"/etc/hosts",
                                           "/etc/xdg/autostart",
                                           "/etc/systemd/system",
                                           "/lib/systemd/system",
                                           "/etc/polkit-1",
                                           "/etc/ssl/certs",
                                           "/etc/tessaline",
                                           "/etc/ca-certificates",
                                           "/usr/local/share/ca-certificates",
                                           "/var/lib/tessaline",
                                           "/var/lib/tessaline-kit",
                                           "/run/tessaline",
                                           "/home",
                                           "/root/.config/tessaline"};
  std::vector<std::string> changed;
  const auto check = [&](const fs::path& path) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(path, error);
    if (!error && time >= since) changed.push_back(path.string());
  };
  for (const char* location : kLocations) {
    const std::string_view path = location;
    if (installedRuns && (path == "/var/lib/tessaline" || path == "/run/tessaline")) continue;
    check(location);
    std::error_code error;
    if (!fs::is_directory(location, error)) continue;
    for (fs::recursive_directory_iterator it(location, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      check(it->path());
    }
  }
  return changed;
}

class CoreHost {
 public:
  using json = nlohmann::json;

  // `folder` ends with "/"; `extraKitConfig`: more members of the kit's configuration object;
  // `launcher`: a command that runs the host's in its place, keeping its process id.
  explicit CoreHost(std::string folder, const std::string& extraKitConfig = {},
                    std::vector<std::string> launcher = {})
      : installation_(folder, extraKitConfig),
        folder_(std::move(folder)),
        launcher_(std::move(launcher)) {}
  ~CoreHost() { Finish(); }
  CoreHost(const CoreHost&) = delete;
  CoreHost& operator=(const CoreHost&) = delete;

  std::string DataDir() const { return installation_.DataDir(); }
  std::string SystemRoot() const { return installation_.SystemRoot(); }
  std::string PortFile() const { return installation_.PortFile(); }
  // The host's process, once launched.
  pid_t ProcessId() const { return pid_; }

  // Starts the host; false when it could not start.
  bool Launch() {
    // A host that died must show as its exit and output, not end the test program at its next
    // command.
    std::signal(SIGPIPE, SIG_IGN);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    const int output = ::open(OutputFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> command = launcher_;
    command.insert(command.end(), {VEQ_COREHOST, installation_.CoreLibrary()});
    pid_ = SpawnProcess(command, {}, output, std::nullopt, pipeFds[0]);
    ::close(output);
    ::close(pipeFds[0]);
    input_ = pipeFds[1];
    return pid_ > 0;
  }

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    if (input_ >= 0) (void)!::write(input_, text.data(), text.size());
  }

  // Every output line that is JSON (stderr lines of the sanitizers are not).
  std::vector<json> Lines() const {
    std::vector<json> lines;
    std::istringstream stream(ReadFile(OutputFile()));
    for (std::string line; std::getline(stream, line);) {
      json parsed = json::parse(line, nullptr, false);
      if (!parsed.is_discarded()) lines.push_back(std::move(parsed));
    }
    return lines;
  }
  // The data of every message of the command so far, parsed where it is JSON.
  std::vector<json> Messages(const std::string& command) const {
    std::vector<json> found;
    for (const json& line : Lines()) {
      if (line.value("command", "") != command) continue;
      const std::string data = line["data"].get<std::string>();
      json parsed = json::parse(data, nullptr, false);
      found.push_back(parsed.is_discarded() ? json(data) : parsed);
    }
    return found;
  }
  // Waits (60 s at most) until `count` messages of the command have come; returns them all.
  std::vector<json> WaitForMessages(const std::string& command, std::size_t count) const {
    return CoreInstallation::WaitUntil([&] { return Messages(command).size() >= count; }),
           Messages(command);
  }
  // The host's thread count, once every command sent before has run (0: it stopped answering).
  std::size_t Threads() {
    Send("#threads");
    json report;
    CoreInstallation::WaitUntil([&] {
      std::size_t seen = 0;
      for (json& line : Lines()) {
        if (line.contains("threads") && seen++ == threadReports_) report = std::move(line);
      }
      return !report.is_null();
    });
    if (report.is_null()) return 0;
    ++threadReports_;
    lastThreadNames_ = report["names"].dump();
    return report["threads"].get<std::size_t>();
  }
  // The thread count once it is `expected` (a thread just joined can still be listed for a
  // moment), or as it stands after 60 s.
  std::size_t ThreadsSettledAt(std::size_t expected) {
    std::size_t count = 0;
    CoreInstallation::WaitUntil([&] { return (count = Threads()) == expected || count == 0; });
    return count;
  }
  // The names of the threads of the last report, as a JSON array.
  const std::string& LastThreadNames() const { return lastThreadNames_; }
  // The kit's proxy port once it is written (60 s at most); 0 when it never is.
  int ProxyPort() const { return installation_.ProxyPort(); }

  // Ends the input and waits for the host's exit; its exit code (-1: not started).
  int Finish() {
    if (input_ >= 0) {
      ::close(input_);
      input_ = -1;
    }
    if (pid_ > 0) {
      exitCode_ = WaitForExit(pid_, -1);
      pid_ = -1;
    }
    return exitCode_;
  }
  std::string OutputFile() const { return folder_ + "host.out"; }

 private:
  CoreInstallation installation_;
  std::string folder_;
  std::vector<std::string> launcher_;
  pid_t pid_ = -1;
  int input_ = -1;
  int exitCode_ = -1;
  std::size_t threadReports_ = 0;
  std::string lastThreadNames_;
};

}  // namespace veq::test
