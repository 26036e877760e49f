#pragma once
// An X server of the test's own (Xvfb through xvfb-run) for desktop programs as real windows:
// its display and authority are put in the environment while it runs, so that the programs the
// test starts and a QApplication made here draw on it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/system/spawn.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"

namespace veq::test {

class XServer {
 public:
  // A screen of `width` x `height`; `folder` (ending with "/") holds the files that tell its
  // display and stop it. Started() says whether it came up.
  XServer(const std::string& folder, int width, int height)
      : ready_(folder + "x-display"), stop_(folder + "x-stop") {
    const std::string script = "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > " + ready_ +
                               "; while [ ! -e " + stop_ + " ]; do sleep 0.2; done";
    pid_ = SpawnProcess(
        {"xvfb-run", "-a", "-s",
         "-screen 0 " + std::to_string(width) + "x" + std::to_string(height) + "x24 -nolisten tcp",
         "sh", "-c", script});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pid_ > 0 && !std::filesystem::exists(ready_) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::stringstream lines(std::filesystem::exists(ready_) ? ReadFile(ready_) : "");
    std::string display, authority;
    std::getline(lines, display);
    std::getline(lines, authority);
    if (display.empty()) return;
    display_.emplace("DISPLAY", display.c_str());
    authority_.emplace("XAUTHORITY", authority.c_str());
    platform_.emplace("QT_QPA_PLATFORM", "xcb");
  }
  // Ends the server, and so every window still on it.
  ~XServer() {
    if (pid_ <= 0) return;
    WriteFile(stop_, "");
    WaitForExit(pid_, 60000);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // xvfb-run could be started (scripts/setup installs it).
  bool Installed() const { return pid_ > 0; }
  bool Started() const { return display_.has_value(); }

 private:
  std::string ready_;
  std::string stop_;
  pid_t pid_ = -1;
  std::optional<ScopedEnv> display_;
  std::optional<ScopedEnv> authority_;
  std::optional<ScopedEnv> platform_;
};

}  // namespace veq::test
