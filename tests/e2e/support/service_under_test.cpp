/*
 * Prepares a temporary installation with one user's home in it, runs the service program on it as
 * a child process and judges how it ended. The constructors lay out the folders and settings,
 * Start spawns the process and learns the proxy's address, and Stop ends it and reads its output.
 * The process id ties them together: above 0 a child is still to be ended, and Stop sets it back
 * to -1, after which Start may be called again.
 */
#include "tests/e2e/support/service_under_test.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "foundation/system/spawn.h"
#include "ipc/ipc_wire.h"
#include "tests/e2e/support/browser_roots.h"
#include "tests/e2e/support/start_settings.h"
#include "tests/support/file_io.h"

namespace veq::test {

ServiceUnderTest::ServiceUnderTest(const std::string& folder, const TestSite& site,
                                   const std::string& filterHosting)
    : ServiceUnderTest(folder, site.KitConfigMembers(), filterHosting) {}

ServiceUnderTest::ServiceUnderTest(const std::string& folder)
    : ServiceUnderTest(folder, std::string(), CoreInstallation::kNoFilterHosting) {}

ServiceUnderTest::ServiceUnderTest(const std::string& folder, const std::string& kitConfigMembers,
                                   const std::string& filterHosting)
    : installation_(folder, kitConfigMembers, filterHosting) {
  namespace fs = std::filesystem;
  fs::create_directories(UserHome());
  // A home that root holds is no user's: the core makes no browser store in it.
  if (::chown(UserHome().c_str(), kUserId, kUserId) != 0) {
    throw std::runtime_error("cannot give " + UserHome() + " to its user: root is needed");
  }
  // The walk opens every folder from the home up to the one that holds the installation folder:
  // for /tmp/a/b/ it ends after /tmp/a and leaves /tmp alone.
  const fs::path top = fs::path(installation_.Folder()).parent_path().parent_path();
  for (fs::path folder = fs::path(UserHome()).parent_path(); folder != top.parent_path();
       folder = folder.parent_path()) {
    fs::permissions(folder, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  }
  WriteFile(DataDir() + "config/app.json", kStartSettings);
}

ServiceUnderTest::~ServiceUnderTest() {
  // The guard matters: kill with -1 would signal every process it may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    WaitForExit(pid_, -1);
  }
}

std::string ServiceUnderTest::UserHome() const {
  return installation_.SystemRoot() + "/home/" + kUser + "/";
}

std::string ServiceUnderTest::PipePath() const {
  return installation_.RunDir() + std::string(kIpcPipeName);
}

std::optional<std::string> ServiceUnderTest::Start() {
  // The port of the last run must not pass for this one's.
  std::filesystem::remove(installation_.PortFile());
  // Appending keeps the output of earlier starts, divided by the banners, so a sanitizer's report
  // from one run still counts at each later Stop.
  const int output = ::open(OutputFile().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const std::string banner = "--- start " + std::to_string(++starts_) + " ---\n";
  (void)!::write(output, banner.data(), banner.size());
  pid_ = SpawnProcess({VEQ_SERVICE_PROGRAM, "--core", installation_.CoreLibrary()}, {}, output);
  ::close(output);
  if (pid_ <= 0) return "the service does not start";
  const int port = installation_.ProxyPort();
  // The process id stays set here, so Stop or the destructor still ends the service.
  if (port == 0) return "the kit wrote no proxy port";
  proxy_ = "127.0.0.1:" + std::to_string(port);
  return std::nullopt;
}

std::optional<std::string> ServiceUnderTest::Stop() {
  if (pid_ <= 0) return std::nullopt;
  ::kill(pid_, SIGTERM);
  const int exitCode = WaitForExit(pid_, 60000);
  // A service that had to be killed is reported with exit code -1.
  if (exitCode == -1) {
    ::kill(pid_, SIGKILL);
    WaitForExit(pid_, -1);
  }
  pid_ = -1;
  std::string problems;
  if (exitCode != 0) problems += "the service's exit code " + std::to_string(exitCode) + "; ";
  if (ReadFile(OutputFile()).find("Sanitizer") != std::string::npos) {
    problems += "a sanitizer reported (the service's output); ";
  }
  if (problems.empty()) return std::nullopt;
  return problems;
}

std::string ServiceUnderTest::KitRootPem() const {
  // The qualified name is needed, as the member of the same name hides the free function.
  return test::KitRootPem(DataDir(), installation_.Folder() + "kit-root.pem");
}

std::string ServiceUnderTest::Diagnostics() const {
  return "service output:\n" + ReadFile(OutputFile()) + "log:\n" +
         ReadFile(DataDir() + "logs/service.log");
}

}  // namespace veq::test
