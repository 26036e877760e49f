#pragma once
// The core library started through its exports in a child process (veq_corehost), with every
// location it writes inside one temporary folder: data, system root, home, run and temporary
// folders, and a kit configuration whose explicit proxy listens on 127.0.0.1 on a port of the
// system's choosing. The kit's libraries lie beside a link to the core library, as in an
// installation. Lines go to the host as they are sent; its output comes back as JSON lines.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/system/spawn.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"

namespace veq::test {

// The system locations the core could write (or entries inside them) changed since `since`;
// a test through the exports expects none.
inline std::vector<std::string> SystemLocationsChangedSince(std::filesystem::file_time_type since) {
  namespace fs = std::filesystem;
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

  // `folder` ends with "/"; `extraKitConfig`: more members of the kit's configuration object.
  explicit CoreHost(std::string folder, const std::string& extraKitConfig = {})
      : folder_(std::move(folder)) {
    namespace fs = std::filesystem;
    for (const char* dir : {"app", "data", "root", "home", "run", "tmp"}) {
      fs::create_directories(folder_ + dir);
    }
    const std::string core = folder_ + "app/libveqcore.so";
    std::error_code error;
    fs::create_hard_link(VEQ_CORE_LIBRARY, core, error);
    if (error) fs::copy_file(VEQ_CORE_LIBRARY, core);
    for (const std::string_view name : {kNetworkLibraryName, kNetFilterLibraryName}) {
      fs::create_symlink(std::string(VEQ_KIT_LIBRARY_DIR) + std::string(name),
                         folder_ + "app/" + std::string(name));
    }
    WriteFile(folder_ + "kit.json",
              R"({"listen": ["127.0.0.1"], "port": 0, "portFile": ")" + PortFile() +
                  R"(", "stateFolder": ")" + folder_ + R"(kit-state")" +
                  (extraKitConfig.empty() ? "" : ", " + extraKitConfig) + "}");
    const std::pair<const char*, std::string> variables[] = {
        {"TESSALINE_DATA_DIR", DataDir()},
        {"TESSALINE_SYSTEM_ROOT", SystemRoot()},
        {"TESSALINE_RUN_DIR", folder_ + "run"},
        {"TESSALINE_KIT_CONFIG", folder_ + "kit.json"},
        // Nothing answers there: no list or registry download leaves the machine.
        {"TESSALINE_FILTER_HOSTING", "http://127.0.0.1:9"},
        {"HOME", folder_ + "home"},
        {"TMPDIR", folder_ + "tmp"},
    };
    for (const auto& [name, value] : variables) {
      env_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    }
  }
  ~CoreHost() { Finish(); }
  CoreHost(const CoreHost&) = delete;
  CoreHost& operator=(const CoreHost&) = delete;

  std::string DataDir() const { return folder_ + "data/"; }
  std::string SystemRoot() const { return folder_ + "root"; }
  std::string PortFile() const { return folder_ + "port"; }
  // The host's process, once launched.
  pid_t ProcessId() const { return pid_; }

  // Starts the host; false when it could not start.
  bool Launch() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    const int output = ::open(OutputFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = SpawnProcess({VEQ_COREHOST, folder_ + "app/libveqcore.so"}, {}, output, std::nullopt,
                        pipeFds[0]);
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
    return WaitUntil([&] { return Messages(command).size() >= count; }), Messages(command);
  }
  // Waits (60 s at most) for the host's {"threads": N} line after `previous` such lines.
  std::size_t Threads(std::size_t previous) {
    Send("#threads");
    std::vector<std::size_t> counts;
    WaitUntil([&] {
      counts.clear();
      for (const json& line : Lines()) {
        if (line.contains("threads")) counts.push_back(line["threads"].get<std::size_t>());
      }
      return counts.size() > previous;
    });
    return counts.size() > previous ? counts[previous] : 0;
  }
  // The kit's proxy port once it is written (60 s at most); 0 when it never is.
  int ProxyPort() const {
    std::string text;
    WaitUntil([&] {
      text = ReadFile(PortFile());
      return !text.empty() && text.back() == '\n';
    });
    return text.empty() ? 0 : std::atoi(text.c_str());
  }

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
  static bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  std::string folder_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  pid_t pid_ = -1;
  int input_ = -1;
  int exitCode_ = -1;
};

}  // namespace veq::test
