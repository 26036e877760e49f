#pragma once
// The core started through its exports against the test site, in a world of temporary folders:
// the data folder, the system root and the users' homes, the kit's configuration (the site's name
// on loopback, its authority trusted upstream, the explicit proxy on a port of the system's
// choosing) and a filter-list host on loopback that has no lists. The test stands in for a running
// desktop program (its single-instance name held), without which no page gets the page scripts.
// Settings: HTTPS filtering on, automatic updates and launch at start-up off; the user rules block
// the site's /ads/ and hide its banner.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/core_process.h"
#include "tests/e2e/support/test_site.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

class CoreUnderTest {
 public:
  // The site's ports are the system's choice, so the network rule passes over the port.
  static constexpr const char* kUserRules =
      "||www.test.example^*/ads/\nwww.test.example##.banner\n";
  // The home of the one desktop user, with an NSS database for the browsers' roots.
  static constexpr const char* kUser = "tester";

  explicit CoreUnderTest(const TestSite& site);
  ~CoreUnderTest();
  CoreUnderTest(const CoreUnderTest&) = delete;
  CoreUnderTest& operator=(const CoreUnderTest&) = delete;

  // Starts the core and waits for "InitAcc" and the kit's proxy port, then makes the programs
  // filtered ("AddFilteredApps"). Returns an explanation when the start failed.
  std::optional<std::string> Start(const std::vector<std::string>& filteredApps);
  // "VEQ_STOP", then the end of the host: an explanation when a thread of the core outlived the
  // stop, the library stayed loaded, the host failed or a sanitizer reported.
  std::optional<std::string> Stop();

  CoreProcess& Core() { return *core_; }
  // The core's messages so far and its log, for a failed test's report.
  std::string Diagnostics() const;
  // Both roots into the users' NSS databases, by the core's own install routines run here on the
  // started core's files; false when one of them failed.
  bool InstallBrowserRoots();
  // "127.0.0.1:<port>" of the kit's explicit proxy.
  const std::string& Proxy() const { return proxy_; }
  // The core's own root, which signs the self host, and the kit's, which signs the sites it
  // decrypts: their DER files in the data folder written as PEM; the PEM file.
  std::string OwnRootPem() const;
  std::string KitRootPem() const;
  const std::string& Folder() const { return dir_.Path(); }
  std::string DataDir() const { return dir_.Path() + "data/"; }
  // Under the system root, where the core looks for the users' homes.
  std::string UserHome() const { return dir_.Path() + "root/home/" + kUser + "/"; }

 private:
  class DesktopPresence;

  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<DesktopPresence> desktop_;
  std::unique_ptr<CoreProcess> core_;
  std::optional<std::size_t> threadsBefore_;
  std::string proxy_;
};

}  // namespace veq::test
