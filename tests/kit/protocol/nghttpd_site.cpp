#include "tests/kit/protocol/nghttpd_site.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "foundation/system/spawn.h"
#include "tests/kit/protocol/tls_origin.h"
#include "tests/support/file_io.h"

namespace veq::test {
namespace {

// The port a child process listens on over TCP on IPv4, found through its sockets in /proc; 0
// while it has none.
std::uint16_t ListeningPort(pid_t pid) {
  std::vector<std::string> inodes;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
  }
  std::istringstream table(ReadFile("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (state != "0A") continue;  // LISTEN
    for (const std::string& own : inodes) {
      if (own == inode) return static_cast<std::uint16_t>(std::stoul(local.substr(9), nullptr, 16));
    }
  }
  return 0;
}

}  // namespace

NghttpdSite::NghttpdSite(const TestAuthority& authority, const std::string& host,
                         const std::string& folder,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         const std::string& address) {
  const std::string htdocs = folder + "htdocs";
  std::filesystem::create_directories(htdocs);
  for (const auto& [name, content] : files) WriteFile(htdocs + "/" + name, content);
  WriteOriginFiles(authority, host, folder + "site.crt", folder + "site.key");
  const std::string logPath = folder + "nghttpd.log";
  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = SpawnProcess(
      {"nghttpd", "-a", address, "-d", htdocs, "0", folder + "site.key", folder + "site.crt"}, {},
      log);
  ::close(log);
  if (pid_ <= 0) {
    ADD_FAILURE() << "nghttpd does not start";
    return;
  }
  for (int attempt = 0; attempt < 500 && port_ == 0; ++attempt) {
    port_ = ListeningPort(pid_);
    if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port_ == 0) ADD_FAILURE() << "nghttpd did not listen: " << ReadFile(logPath);
}

NghttpdSite::~NghttpdSite() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  WaitForExit(pid_, -1);
}

}  // namespace veq::test
