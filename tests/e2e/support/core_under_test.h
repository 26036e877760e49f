#pragma once
// The core started through its exports (tests/core/service/core_host.h) against the test site:
// the kit's configuration resolves the site's name to loopback and trusts its authority upstream;
// settings: HTTPS filtering on, automatic updates and launch at start-up off; the user rules block
// the site's /ads/ and /sponsor/ and its pages under /blocked/, and hide its banner. The test
// stands in for a running desktop program (its single-instance name held), without which no page
// gets the page scripts.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/test_site.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

class CoreHost;
class DesktopPresence;

struct CoreMessage {
  std::string Command;
  std::string Data;
};

class CoreUnderTest {
 public:
  // The site's ports are the system's choice, so the network rules pass over the port.
  static constexpr const char* kUserRules =
      "||www.test.example^*/ads/\n||www.test.example^*/sponsor/\n"
      "||www.test.example^*/blocked/$document\nwww.test.example##.banner\n"
      "www.test.example$$script[data-trap]\n"
      "www.test.example#%#//scriptlet('set-constant', 'veqScriptletRan', 'true')\n";
  // The one desktop user, with an NSS database for the browsers' roots.
  static constexpr const char* kUser = "tester";

  // `extraKitConfig`: more members of the kit's configuration object (transparent mode, say);
  // `launcher`: a command the core's host runs under (CoreHost).
  explicit CoreUnderTest(const TestSite& site, const std::string& extraKitConfig = {},
                         std::vector<std::string> launcher = {});
  ~CoreUnderTest();
  CoreUnderTest(const CoreUnderTest&) = delete;
  CoreUnderTest& operator=(const CoreUnderTest&) = delete;

  // Starts the core and waits for "InitAcc" and the kit's proxy port, then makes the programs
  // filtered ("AddFilteredApps") and waits until the core's start has put both roots into the
  // user's NSS database. Returns an explanation when the start failed.
  std::optional<std::string> Start(const std::vector<std::string>& filteredApps);
  // "VEQ_STOP", then the end of the host: an explanation when a thread of the core outlived the
  // stop, the library stayed loaded, the host failed or a sanitizer reported.
  std::optional<std::string> Stop();

  // One command, with its data as JSON text (or nothing).
  void Send(const std::string& command, const std::string& data = {});
  std::vector<CoreMessage> Messages() const;
  // The first message from index `from` on that satisfies `match`, polling up to `timeout`.
  std::optional<CoreMessage> WaitFor(const std::function<bool(const CoreMessage&)>& match,
                                     std::chrono::milliseconds timeout, std::size_t from = 0) const;
  // The elemCount of the first "AllBlocked" from message `from` on that `accept` takes, within 10
  // s.
  std::optional<std::uint64_t> WaitForBlockedCount(const std::function<bool(std::uint64_t)>& accept,
                                                   std::size_t from) const;
  // The core's messages so far, the kit's lines and the core's log, for a failed test's report.
  std::string Diagnostics() const;

  // "127.0.0.1:<port>" of the kit's explicit proxy.
  const std::string& Proxy() const { return proxy_; }
  // The core's own root, which signs the self host, and the kit's, which signs the sites it
  // decrypts: their DER files in the data folder written as PEM; the PEM file.
  std::string OwnRootPem() const;
  std::string KitRootPem() const;
  const std::string& Folder() const { return dir_.Path(); }
  std::string DataDir() const;
  // Under the system root, where the core looks for the users' homes.
  std::string UserHome() const;
  // The process the core runs in, once started (for its memory figures).
  int ProcessId() const;

 private:
  // Waits (60 s at most) for both roots in the user's NSS database; the explanation when they
  // did not come.
  std::optional<std::string> WaitForBrowserRoots() const;

  TempDir dir_;
  std::unique_ptr<CoreHost> host_;
  std::unique_ptr<DesktopPresence> desktop_;
  std::optional<std::size_t> threadsBefore_;
  bool stopped_ = false;
  std::string proxy_;
};

}  // namespace veq::test
