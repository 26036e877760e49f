#pragma once
// Headless Chromium for the browser tests: loads one address with a throwaway profile and
// returns the DOM once the page's scripts have run. Nothing but loopback resolves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/system/process_utils.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

inline constexpr const char* kChromium = "/usr/bin/chromium";

// Runs Chromium on `url` with HOME (and the XDG folders, so its profile, caches and key stores)
// under `home` (ending with "/"), never the user's, adding `switches` ("--dump-dom",
// "--screenshot=<file>"). With `proxy` ("127.0.0.1:<port>") every name but loopback ones goes to
// that proxy, which lets a test site have a name of its own: Chromium never sends loopback names
// through a proxy. Without one, `hostRules` ("MAP www.a.test 127.0.0.1, ") can send named sites to
// loopback.
inline TProcessResult RunChromium(const std::string& home, const std::string& url,
                                  const std::vector<std::string>& switches,
                                  const std::string& proxy = "",
                                  const std::string& hostRules = "") {
  ScopedEnv homeVariable("HOME", home.c_str());
  ScopedEnv config("XDG_CONFIG_HOME", home.c_str());
  ScopedEnv cache("XDG_CACHE_HOME", home.c_str());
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
      "--user-data-dir=" + home + "profile",
      "--virtual-time-budget=5000"};
  command.insert(command.end(), switches.begin(), switches.end());
  if (!proxy.empty()) command.push_back("--proxy-server=http://" + proxy);
  command.push_back(url);
  return TProcessUtils::ExecuteAndCapture(command, home, 120000);
}

// The DOM once the page's scripts have run, with a throwaway profile in `profile`.
inline std::string DumpDom(const TempDir& profile, const std::string& url,
                           const std::string& proxy = "", const std::string& hostRules = "") {
  const TProcessResult result = RunChromium(profile.Path(), url, {"--dump-dom"}, proxy, hostRules);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  return result.Output;
}

}  // namespace veq::test
