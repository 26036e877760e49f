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
#include <stdexcept>
#include <thread>

#include "foundation/files/paths.h"
#include "foundation/system/process_utils.h"
#include "platform/browsers/browser_utils.h"
#include "platform/single_instance.h"
#include "tests/support/file_io.h"

namespace veq::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kSettings =
    R"({"App": {"HTTPSFiltering": true, "AutoUpdate": false, "LaunchAtStartup": false}})";

// The text of a file once it has some, polling up to `timeout`.
std::string AwaitText(const std::string& path, milliseconds timeout) {
  const auto deadline = CoreProcess::Clock::now() + timeout;
  std::string text = ReadFile(path);
  while (text.empty() && CoreProcess::Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
    text = ReadFile(path);
  }
  return text;
}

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

CoreUnderTest::CoreUnderTest(const TestSite& site) {
  const std::string& dir = dir_.Path();
  const std::string app = dir + "app/";
  for (const std::string& folder : {app, DataDir() + "config/filters/", dir + "root/", dir + "run/",
                                    UserHome() + ".pki/nssdb/"}) {
    fs::create_directories(folder);
  }
  // The core loads the kit's libraries from its own folder, as an installation keeps them. The
  // loader names a library by its real path, so a link would lead back to the build folders.
  for (const char* library : {VEQ_CORE_LIBRARY, VEQ_NETWORK_LIBRARY, VEQ_NETFILTER_LIBRARY}) {
    const std::string copy = app + fs::path(library).filename().string();
    std::error_code error;
    fs::create_hard_link(library, copy, error);
    if (error) fs::copy_file(library, copy);
  }
  const TProcessResult nss = TProcessUtils::ExecuteAndCapture(
      {"certutil", "-N", "--empty-password", "-d", "sql:" + UserHome() + ".pki/nssdb"}, dir, 30000);
  if (nss.ExitCode != 0) throw std::runtime_error("certutil -N failed: " + nss.Output);

  WriteFile(DataDir() + "config/app.json", kSettings);
  WriteFile(DataDir() + "config/filters/custom.txt", kUserRules);
  WriteFile(dir + "kit.json", R"({"listen": ["127.0.0.1"], "port": 0, "portFile": ")" + dir +
                                  R"(kit-port", "stateFolder": ")" + dir + R"(kit-state", )" +
                                  site.KitConfigMembers() + "}");
  // Nothing the core fetches leaves the machine: the list host is a closed loopback port.
  const std::vector<std::pair<const char*, std::string>> variables = {
      {"TESSALINE_DATA_DIR", DataDir()},
      {"TESSALINE_RUN_DIR", dir + "run/"},
      {"TESSALINE_SYSTEM_ROOT", dir + "root/"},
      {"TESSALINE_KIT_CONFIG", dir + "kit.json"},
      {"TESSALINE_FILTER_HOSTING", "http://127.0.0.1:1/"},
      {"HOME", UserHome()},
  };
  for (const auto& [name, value] : variables) {
    env_.push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
  }
}

CoreUnderTest::~CoreUnderTest() = default;

std::optional<std::string> CoreUnderTest::Start(const std::vector<std::string>& filteredApps) {
  core_ =
      std::make_unique<CoreProcess>(VEQ_COREHOST, dir_.Path() + "app/libveqcore.so", dir_.Path());
  threadsBefore_ = core_->ThreadCount(seconds(30));
  core_->Send("VEQ_START");
  const auto started = core_->WaitFor(
      [](const CoreMessage& m) { return m.Command == "InitAcc" || m.Command == "EngineError"; },
      seconds(120));
  if (!started) return "no answer to VEQ_START: " + core_->OtherOutput();
  if (started->Command != "InitAcc") return "the start failed: " + started->Data;
  const std::string port = AwaitText(dir_.Path() + "kit-port", seconds(60));
  if (port.empty())
    return "the kit wrote no proxy port: " + ReadFile(DataDir() + "logs/service.log");
  proxy_ = "127.0.0.1:" + std::to_string(std::stoi(port));

  nlohmann::json apps = nlohmann::json::array();
  for (const std::string& path : filteredApps)
    apps.push_back({{"fullPath", path}, {"enabled", true}});
  core_->Send("AddFilteredApps", nlohmann::json({{"apps", apps}}).dump());
  // The host runs commands in order: once it answers, the programs are filtered.
  if (!core_->ThreadCount(seconds(30))) return "the host stopped answering";
  return std::nullopt;
}

std::optional<std::string> CoreUnderTest::Stop() {
  if (!core_) return std::nullopt;
  core_->Send("VEQ_STOP");
  const std::optional<std::size_t> threadsAfter = core_->ThreadCount(seconds(60));
  const int exitCode = core_->Finish(seconds(60));
  std::string problems;
  if (!threadsBefore_ || threadsAfter != threadsBefore_) {
    problems += "threads before the start " + std::to_string(threadsBefore_.value_or(0)) +
                ", after the stop " + std::to_string(threadsAfter.value_or(0)) + "; ";
  }
  if (exitCode != 0) problems += "the host's exit code " + std::to_string(exitCode) + "; ";
  if (!core_->Unloaded()) problems += "the library was not unloaded; ";
  const std::string other = core_->OtherOutput();
  if (other.find("Sanitizer") != std::string::npos) problems += other;
  core_.reset();
  desktop_.reset();
  if (problems.empty()) return std::nullopt;
  return problems;
}

bool CoreUnderTest::InstallBrowserRoots() {
  TVEQPath::Initialize(DataDir(), dir_.Path() + "app/");
  TBrowserUtils::SetUsersDir(dir_.Path() + "root/home");
  const bool installed =
      TBrowserUtils::InstallNFCertificate() && TBrowserUtils::InstallProxyCertificate();
  TBrowserUtils::SetUsersDir({});
  return installed;
}

std::string CoreUnderTest::Diagnostics() const {
  std::string text = "messages:\n";
  if (core_) {
    for (const CoreMessage& message : core_->Messages()) {
      text += message.Command + " " + message.Data.substr(0, 3000) + "\n";
    }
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
