#pragma once
// The core installed in one temporary folder, for the tests that start it through its exports or
// under the service program: the core library with the kit's libraries beside it (app/), as in an
// installation; the data folder, the system root, a home, run and temporary folders; and a kit
// configuration whose explicit proxy listens on 127.0.0.1 on a port of the system's choosing.
// While it lives, the environment points every location the core writes into the folder.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/paths.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"

namespace veq::test {

class CoreInstallation {
 public:
  // Nothing answers there: no list or registry download leaves the machine.
  static constexpr const char* kNoFilterHosting = "http://127.0.0.1:9";

  // `folder` ends with "/"; `extraKitConfig`: more members of the kit's configuration object;
  // `filterHosting`: where the filter registry and lists are downloaded from.
  explicit CoreInstallation(std::string folder, const std::string& extraKitConfig = {},
                            const std::string& filterHosting = kNoFilterHosting)
      : folder_(std::move(folder)) {
    namespace fs = std::filesystem;
    for (const char* dir : {"app", "data", "root", "home", "run", "tmp"}) {
      fs::create_directories(folder_ + dir);
    }
    std::error_code error;
    fs::create_hard_link(VEQ_CORE_LIBRARY, CoreLibrary(), error);
    if (error) fs::copy_file(VEQ_CORE_LIBRARY, CoreLibrary());
    for (const std::string_view name : {kNetworkLibraryName, kNetFilterLibraryName}) {
      fs::create_symlink(std::string(VEQ_KIT_LIBRARY_DIR) + std::string(name),
                         folder_ + "app/" + std::string(name));
    }
    // A cgroup that is none: the kit's kernel side stays off unless the test names its own.
    WriteFile(folder_ + "kit.json",
              R"({"listen": ["127.0.0.1"], "port": 0, "portFile": ")" + PortFile() +
                  R"(", "stateFolder": ")" + folder_ + R"(kit-state", "cgroup": ")" + folder_ +
                  R"(no-cgroup")" + (extraKitConfig.empty() ? "" : ", " + extraKitConfig) + "}");
    const std::pair<const char*, std::string> variables[] = {
        {"TESSALINE_DATA_DIR", DataDir()},
        {"TESSALINE_SYSTEM_ROOT", SystemRoot()},
        {"TESSALINE_RUN_DIR", RunDir()},
        {"TESSALINE_KIT_CONFIG", folder_ + "kit.json"},
        {"TESSALINE_FILTER_HOSTING", filterHosting},
        {"HOME", folder_ + "home"},
        {"TMPDIR", folder_ + "tmp"},
    };
    for (const auto& [name, value] : variables) {
      env_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    }
  }
  CoreInstallation(const CoreInstallation&) = delete;
  CoreInstallation& operator=(const CoreInstallation&) = delete;

  const std::string& Folder() const { return folder_; }
  std::string CoreLibrary() const { return folder_ + "app/libveqcore.so"; }
  std::string DataDir() const { return folder_ + "data/"; }
  std::string SystemRoot() const { return folder_ + "root"; }
  std::string RunDir() const { return folder_ + "run/"; }
  std::string PortFile() const { return folder_ + "port"; }

  // The kit's proxy port once it is written (60 s at most); 0 when it never is.
  int ProxyPort() const {
    std::string text;
    WaitUntil([&] {
      text = ReadFile(PortFile());
      return !text.empty() && text.back() == '\n';
    });
    return text.empty() ? 0 : std::atoi(text.c_str());
  }

  // Polls `done` every 20 ms for 60 s at most; its last answer.
  static bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  std::string folder_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace veq::test
