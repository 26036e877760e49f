#include "tests/e2e/support/core_under_test.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "foundation/system/process_utils.h"
#include "platform/single_instance.h"
#include "tests/core/service/core_host.h"
#include "tests/support/file_io.h"

namespace veq::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The roots' names in the stores.
constexpr const char* kKitRootName = "Tessaline 4";
constexpr const char* kOwnRootName = "Velmora Personal CA";

constexpr const char* kSettings =
    R"({"App": {"HTTPSFiltering": true, "AutoUpdate": false, "LaunchAtStartup": false}})";

// Writes the DER certificate file as PEM; the PEM file's path.
std::string DerToPem(const std::string& derFile, const std::string& pemFile) {
  const std::string der = ReadFile(derFile);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      d2i_X509(nullptr, &bytes, static_cast<long>(der.size())), X509_free);
  if (cert == nullptr) throw std::runtime_error(derFile + " holds no DER certificate");
  std::unique_ptr<FILE, decltype(&std::fclose)> out(std::fopen(pemFile.c_str(), "w"), std::fclose);
  if (out == nullptr || PEM_write_X509(out.get(), cert.get()) != 1) {
    throw std::runtime_error("cannot write " + pemFile);
  }
  return pemFile;
}

}  // namespace

// The desktop program's single-instance name, held with its probes accepted and closed.
class CoreUnderTest::DesktopPresence {
 public:
  DesktopPresence() {
    instance_.Acquire();  // when a real desktop program holds it, that one answers
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    thread_ = std::thread([this] {
      for (;;) {
        pollfd fds[2] = {{instance_.Handle(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
        const int probe = ::accept4(instance_.Handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (probe >= 0) ::close(probe);
      }
    });
  }
  ~DesktopPresence() {
    (void)!::write(wake_[1], "x", 1);
    thread_.join();
    for (const int fd : wake_) ::close(fd);
  }
  DesktopPresence(const DesktopPresence&) = delete;
  DesktopPresence& operator=(const DesktopPresence&) = delete;

 private:
  TSingleInstance instance_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

CoreUnderTest::CoreUnderTest(const TestSite& site, const std::string& extraKitConfig)
    : host_(std::make_unique<CoreHost>(
          dir_.Path() + "core/",
          site.KitConfigMembers() + (extraKitConfig.empty() ? "" : ", " + extraKitConfig))) {
  fs::create_directories(DataDir() + "config/filters/");
  fs::create_directories(UserHome() + ".pki/nssdb/");
  const TProcessResult nss = TProcessUtils::ExecuteAndCapture(
      {"certutil", "-N", "--empty-password", "-d", "sql:" + UserHome() + ".pki/nssdb"}, dir_.Path(),
      30000);
  if (nss.ExitCode != 0) throw std::runtime_error("certutil -N failed: " + nss.Output);
  WriteFile(DataDir() + "config/app.json", kSettings);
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
  threadsBefore_ = host_->Threads(threadReports_++);
  Send("VEQ_START");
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
    apps.push_back({{"fullPath", path}, {"enabled", true}});
  }
  Send("AddFilteredApps", nlohmann::json({{"apps", apps}}).dump());
  // The host runs commands in order: once it answers, the programs are filtered.
  if (host_->Threads(threadReports_++) == 0) return "the host stopped answering";
  return WaitForBrowserRoots();
}

std::optional<std::string> CoreUnderTest::Stop() {
  stopped_ = true;
  if (!threadsBefore_) return std::nullopt;  // never started
  Send("VEQ_STOP");
  const std::size_t threadsAfter = host_->Threads(threadReports_++);
  const int exitCode = host_->Finish();
  desktop_.reset();
  std::string problems;
  if (threadsAfter != *threadsBefore_) {
    problems += "threads before the start " + std::to_string(*threadsBefore_) +
                ", after the stop " + std::to_string(threadsAfter) + "; ";
  }
  if (exitCode != 0) problems += "the host's exit code " + std::to_string(exitCode) + "; ";
  const std::vector<nlohmann::json> lines = host_->Lines();
  if (lines.empty() || lines.back() != nlohmann::json({{"unloaded", true}})) {
    problems += "the library was not unloaded; ";
  }
  const std::string output = ReadFile(host_->OutputFile());
  if (output.find("Sanitizer") != std::string::npos) problems += output;
  if (problems.empty()) return std::nullopt;
  return problems;
}

void CoreUnderTest::Send(const std::string& command, const std::string& data) {
  host_->Send(data.empty() ? command : command + "\t" + data);
}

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
        count = nlohmann::json::parse(m.Data).value("elemCount", std::uint64_t{0});
        return accept(count);
      },
      std::chrono::seconds(10), from);
  if (!counted) return std::nullopt;
  return count;
}

std::optional<std::string> CoreUnderTest::WaitForBrowserRoots() const {
  const std::vector<std::string> command = {"certutil", "-L", "-d",
                                            "sql:" + UserHome() + ".pki/nssdb"};
  const auto deadline = std::chrono::steady_clock::now() + seconds(60);
  for (;;) {
    const TProcessResult listing = TProcessUtils::ExecuteAndCapture(command, dir_.Path(), 30000);
    if (listing.Output.find(kKitRootName) != std::string::npos &&
        listing.Output.find(kOwnRootName) != std::string::npos) {
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return "the user's NSS database holds:\n" + listing.Output + Diagnostics();
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
}

std::string CoreUnderTest::Diagnostics() const {
  std::string text = "messages:\n";
  for (const CoreMessage& message : Messages()) {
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
  return DerToPem(DataDir() + "local/VelmoraPersonalCA.crt", dir_.Path() + "own-root.pem");
}

std::string CoreUnderTest::KitRootPem() const {
  return DerToPem(DataDir() + "SSL/Tessaline 4.cer", dir_.Path() + "kit-root.pem");
}

}  // namespace veq::test
