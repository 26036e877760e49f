#pragma once
// Headless Chromium for the browser tests: loads one address with a throwaway profile and
// returns the DOM once the page's scripts have run, or starts it for a test that stops it (while
// it loads, or once the page has shown what the test waits for). Nothing but loopback resolves.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/system/process_utils.h"
#include "foundation/system/spawn.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

inline constexpr const char* kChromium = "/usr/bin/chromium";

// Chromium's command line for `url` with a throwaway profile under `home` (ending with "/"),
// adding `switches` ("--dump-dom", "--screenshot=<file>"). With `proxy` ("127.0.0.1:<port>")
// every name but loopback ones goes to that proxy, which lets a test site have a name of its
// own: Chromium never sends loopback names through a proxy. Without one, `hostRules`
// ("MAP www.a.test 127.0.0.1, ") can send named sites to loopback.
inline std::vector<std::string> ChromiumCommand(const std::string& home, const std::string& url,
                                                const std::vector<std::string>& switches,
                                                const std::string& proxy,
                                                const std::string& hostRules) {
  std::vector<std::string> command = {
      kChromium,
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-breakpad",
      "--no-first-run",
      "--no-default-browser-check",
      "--host-resolver-rules=" + hostRules + "MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
      "--user-data-dir=" + home + "profile"};
  // The budget lets the page's scripts run before the DOM or the picture is taken. Chromium ends
  // once it is spent, so a test that stops Chromium itself goes without one.
  if (std::any_of(switches.begin(), switches.end(), [](const std::string& s) {
        return s == "--dump-dom" || s.starts_with("--screenshot");
      })) {
    command.push_back("--virtual-time-budget=5000");
  }
  command.insert(command.end(), switches.begin(), switches.end());
  if (!proxy.empty()) command.push_back("--proxy-server=http://" + proxy);
  command.push_back(url);
  return command;
}

// HOME and the XDG folders (so its profile, caches and key stores) under `home`, never the
// user's, while Chromium starts.
class ChromiumHome {
 public:
  explicit ChromiumHome(const std::string& home)
      : home_("HOME", home.c_str()),
        config_("XDG_CONFIG_HOME", home.c_str()),
        cache_("XDG_CACHE_HOME", home.c_str()) {}

 private:
  ScopedEnv home_;
  ScopedEnv config_;
  ScopedEnv cache_;
};

// Runs Chromium (ChromiumCommand) until it ends.
inline TProcessResult RunChromium(const std::string& home, const std::string& url,
                                  const std::vector<std::string>& switches,
                                  const std::string& proxy = "",
                                  const std::string& hostRules = "") {
  const ChromiumHome environment(home);
  return TProcessUtils::ExecuteAndCapture(ChromiumCommand(home, url, switches, proxy, hostRules),
                                          home, 120000);
}

// Starts Chromium (ChromiumCommand) with its output on `outputFd`; its process id, -1 when it
// did not start.
inline pid_t StartChromium(const std::string& home, const std::string& url,
                           const std::vector<std::string>& switches, const std::string& proxy,
                           int outputFd) {
  const ChromiumHome environment(home);
  return SpawnProcess(ChromiumCommand(home, url, switches, proxy, ""), home, outputFd);
}

// The DOM once the page's scripts have run, with a throwaway profile in `profile`.
inline std::string DumpDom(const TempDir& profile, const std::string& url,
                           const std::string& proxy = "", const std::string& hostRules = "") {
  const TProcessResult result = RunChromium(profile.Path(), url, {"--dump-dom"}, proxy, hostRules);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  return result.Output;
}

// What a page's own check wrote into a data-result attribute of the dumped DOM; "<missing>"
// when it wrote nothing.
inline std::string DataResult(const std::string& dom) {
  const std::string marker = "data-result=\"";
  const std::size_t start = dom.find(marker);
  if (start == std::string::npos) return "<missing>";
  return dom.substr(start + marker.size(),
                    dom.find('"', start + marker.size()) - start - marker.size());
}

}  // namespace veq::test
