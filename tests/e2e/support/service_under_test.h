#pragma once
// TessalineService, the built program, run as an installation runs it against the test site: the
// core from a temporary installation (tests/core/service/core_installation.h) whose kit
// configuration resolves the site's name and trusts its authority upstream, lists downloaded from
// the given filter-hosting address, the end-to-end settings written before the first start. The
// system root holds one user, "tester", whose home is a plain folder of theirs: no browser store
// in it. The folders above it let anybody pass (the tools the core runs as the user must reach
// it). A test that talks to the service's pipe finds it at PipePath(). Needs root, as the service
// does.

#include <sys/types.h>

#include <optional>
#include <string>

#include "tests/core/service/core_installation.h"
#include "tests/e2e/support/test_site.h"

namespace veq::test {

class ServiceUnderTest {
 public:
  static constexpr const char* kUser = "tester";
  static constexpr uid_t kUserId = 4242;  // the group's id as well

  // `folder` ends with "/".
  ServiceUnderTest(const std::string& folder, const TestSite& site,
                   const std::string& filterHosting);
  // Without a site: the kit's configuration has only the proxy's own members, and no list is
  // downloaded.
  explicit ServiceUnderTest(const std::string& folder);
  // Kills a service still running.
  ~ServiceUnderTest();
  ServiceUnderTest(const ServiceUnderTest&) = delete;
  ServiceUnderTest& operator=(const ServiceUnderTest&) = delete;

  // Starts the service and waits for the kit's proxy port; an explanation when it did not come.
  std::optional<std::string> Start();
  // SIGTERM, as the service manager stops it, then its end (60 s at most); what went wrong when
  // it did not end with 0 or a sanitizer reported.
  std::optional<std::string> Stop();

  // "127.0.0.1:<port>" of the kit's explicit proxy.
  const std::string& Proxy() const { return proxy_; }
  // The running service's process; -1 when it is not running.
  pid_t Pid() const { return pid_; }
  std::string PipePath() const;
  std::string DataDir() const { return installation_.DataDir(); }
  std::string SystemRoot() const { return installation_.SystemRoot(); }
  // The user's home under the system root, ending with "/".
  std::string UserHome() const;
  // The user's NSS database where Chromium reads it.
  std::string UserNssDatabase() const { return UserHome() + ".local/share/pki/nssdb"; }
  // The kit's root as PEM, for curl (browser_roots.h).
  std::string KitRootPem() const;
  // The service's output (the kit's lines among it) and the core's log, for a failed test.
  std::string Diagnostics() const;

 private:
  ServiceUnderTest(const std::string& folder, const std::string& kitConfigMembers,
                   const std::string& filterHosting);
  std::string OutputFile() const { return installation_.Folder() + "service.out"; }

  CoreInstallation installation_;
  pid_t pid_ = -1;
  int starts_ = 0;
  std::string proxy_;
};

}  // namespace veq::test
