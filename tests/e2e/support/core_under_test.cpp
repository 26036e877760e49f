/*
 * Sets up a throwaway system and home folder for the core, drives it through the host's command
 * lines, and checks that it leaves nothing behind. The constructor prepares files and an NSS
 * database, Start launches the host and waits until the core, its proxy and the browser roots are
 * ready, and Stop compares the end state with what Start recorded. Start and Stop return a
 * description of what failed, or nothing on success. Messages are read afresh from the host's
 * lines on each poll, so the waits here need no state of their own.
 */
#include "tests/e2e/support/core_under_test.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "foundation/system/process_utils.h"
#include "tests/core/service/core_host.h"
#include "tests/e2e/support/browser_roots.h"
#include "tests/e2e/support/desktop_presence.h"
#include "tests/e2e/support/start_settings.h"
#include "tests/support/file_io.h"

namespace veq::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

}  // namespace

// The host's folder lies inside dir_, so that member has to be constructed before host_. Extra kit
// configuration is joined to the site's members with a comma, which is left out when there is
// none.
CoreUnderTest::CoreUnderTest(const TestSite& site, const std::string& extraKitConfig,
                             std::vector<std::string> launcher)
    : host_(std::make_unique<CoreHost>(
          dir_.Path() + "core/",
          site.KitConfigMembers() + (extraKitConfig.empty() ? "" : ", " + extraKitConfig),
          std::move(launcher))) {
  fs::create_directories(DataDir() + "config/filters/");
  fs::create_directories(UserHome() + ".pki/nssdb/");
  // Creates an empty database without a password, at the same path WaitForBrowserRoots lists
  // later.
  const TProcessResult nss = TProcessUtils::ExecuteAndCapture(
      {"certutil", "-N", "--empty-password", "-d", "sql:" + UserHome() + ".pki/nssdb"}, dir_.Path(),
      30000);
  if (nss.ExitCode != 0) throw std::runtime_error("certutil -N failed: " + nss.Output);
  WriteFile(DataDir() + "config/app.json", kStartSettings);
  WriteFile(DataDir() + "config/filters/custom.txt", kUserRules);
}

CoreUnderTest::~CoreUnderTest() {
  if (!stopped_) Stop();
}

std::string CoreUnderTest::DataDir() const { return host_->DataDir(); }

int CoreUnderTest::ProcessId() const { return host_->ProcessId(); }

std::string CoreUnderTest::UserHome() const { return host_->SystemRoot() + "/home/" + kUser + "/"; }

std::optional<std::string> CoreUnderTest::Start(const std::vector<std::string>& filteredApps) {
  desktop_ = std::make_unique<DesktopPresence>();
  if (!host_->Launch()) return "the host does not start";
  // Taken before VEQ_START, as the baseline for Stop. Its presence also tells Stop that the host
  // was launched.
  threadsBefore_ = host_->Threads();
  Send("VEQ_START");
  // Either answer ends the wait, so a failed start is reported with its data at once instead of
  // after the full 120 seconds.
  const auto started = WaitFor(
      [](const CoreMessage& m) { return m.Command == "InitAcc" || m.Command == "EngineError"; },
      seconds(120));
  if (!started) return "no answer to VEQ_START: " + ReadFile(host_->OutputFile());
  if (started->Command != "InitAcc") return "the start failed: " + started->Data;
  const int port = host_->ProxyPort();
  if (port == 0) return "the kit wrote no proxy port: " + Diagnostics();
  proxy_ = "127.0.0.1:" + std::to_string(port);

  nlohmann::json apps = nlohmann::json::array();
  for (const std::string& path : filteredApps) {
    // One program gives {"apps":[{"enabled":true,"fullPath":"/usr/bin/chromium"}]}.
    apps.push_back({{"fullPath", path}, {"enabled", true}});
  }
  Send("AddFilteredApps", nlohmann::json({{"apps", apps}}).dump());
  // The host runs commands in order: once it answers, the programs are filtered.
  if (host_->Threads() == 0) return "the host stopped answering";
  return WaitForBrowserRoots();
}

std::optional<std::string> CoreUnderTest::Stop() {
  // Set first, so that the destructor doesn't stop a second time, whatever the outcome here.
  stopped_ = true;
  if (!threadsBefore_) return std::nullopt;  // never started
  Send("VEQ_STOP");
  // The count has to be asked before Finish, while the host still runs and can answer.
  const std::size_t threadsAfter = host_->ThreadsSettledAt(*threadsBefore_);
  const int exitCode = host_->Finish();
  desktop_.reset();
  std::string problems;
  if (threadsAfter != *threadsBefore_) {
    problems += "threads before the start " + std::to_string(*threadsBefore_) +
                ", after the stop " + std::to_string(threadsAfter) + " " +
                host_->LastThreadNames() + "; ";
  }
  if (exitCode != 0) problems += "the host's exit code " + std::to_string(exitCode) + "; ";
  const std::vector<nlohmann::json> lines = host_->Lines();
  // The unload report must be the very last line; any line after it counts as a problem as well.
  if (lines.empty() || lines.back() != nlohmann::json({{"unloaded", true}})) {
    problems += "the library was not unloaded; ";
  }
  const std::string output = ReadFile(host_->OutputFile());
  // A sanitizer's report adds the whole output, since its details spread over many lines.
  if (output.find("Sanitizer") != std::string::npos) problems += output;
  if (problems.empty()) return std::nullopt;
  return problems;
}

void CoreUnderTest::Send(const std::string& command, const std::string& data) {
  host_->Send(data.empty() ? command : command + "\t" + data);
}

// Indexes count command messages only, not host lines: with a message, a thread count and another
// message, the second message has index 1. The `from` of the waits uses these indexes.
std::vector<CoreMessage> CoreUnderTest::Messages() const {
  std::vector<CoreMessage> messages;
  for (const nlohmann::json& line : host_->Lines()) {
    if (line.contains("command")) {
      messages.push_back({line["command"].get<std::string>(), line["data"].get<std::string>()});
    }
  }
  return messages;
}

std::optional<CoreMessage> CoreUnderTest::WaitFor(
    const std::function<bool(const CoreMessage&)>& match, milliseconds timeout,
    std::size_t from) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::vector<CoreMessage> messages = Messages();
    for (std::size_t i = from; i < messages.size(); ++i) {
      if (match(messages[i])) return messages[i];
    }
    // Checked after a full scan, so a zero timeout still finds a message that is already there.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

std::optional<std::uint64_t> CoreUnderTest::WaitForBlockedCount(
    const std::function<bool(std::uint64_t)>& accept, std::size_t from) const {
  std::uint64_t count = 0;
  const auto counted = WaitFor(
      [&](const CoreMessage& m) {
        if (m.Command != "AllBlocked") return false;
        // A message without elemCount counts as 0. Every poll starts again at `from`, so `accept`
        // may see the same count repeatedly and should not keep state. For counts 0 and then 3, a
        // test for more than zero returns 3.
        count = nlohmann::json::parse(m.Data).value("elemCount", std::uint64_t{0});
        return accept(count);
      },
      std::chrono::seconds(10), from);
  if (!counted) return std::nullopt;
  return count;
}

std::optional<std::string> CoreUnderTest::WaitForBrowserRoots() const {
  const std::optional<std::string> listing = AwaitBrowserRoots(UserHome() + ".pki/nssdb");
  // The sense is turned round here: no listing means both roots arrived, while a listing becomes
  // part of the failure text.
  if (!listing) return std::nullopt;
  return "the user's NSS database holds:\n" + *listing + Diagnostics();
}

std::string CoreUnderTest::Diagnostics() const {
  std::string text = "messages:\n";
  for (const CoreMessage& message : Messages()) {
    // Long data is cut to 3000 characters to keep the report readable.
    text += message.Command + " " + message.Data.substr(0, 3000) + "\n";
  }
  text += "kit:\n";
  std::istringstream output(ReadFile(host_->OutputFile()));
  for (std::string line; std::getline(output, line);) {
    if (line.starts_with("[kit] ")) text += line + "\n";
  }
  return text + "log:\n" + ReadFile(DataDir() + "logs/service.log");
}

std::string CoreUnderTest::OwnRootPem() const {
  // The namespace is spelled out because the member of the same name would hide the free function.
  return test::OwnRootPem(DataDir(), dir_.Path() + "own-root.pem");
}

std::string CoreUnderTest::KitRootPem() const {
  return test::KitRootPem(DataDir(), dir_.Path() + "kit-root.pem");
}

}  // namespace veq::test
