#include "tests/support/network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/system/spawn.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

std::unique_ptr<NetworkNamespace> NetworkNamespace::Enter(const std::vector<std::string>& addresses,
                                                          std::string& whyNot) {
  const int original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (original < 0) {
    whyNot = std::string("cannot open this thread's network namespace: ") + std::strerror(errno);
    return nullptr;
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    whyNot = std::string("cannot make a network namespace (needs root with CAP_NET_ADMIN): ") +
             std::strerror(errno);
    ::close(original);
    return nullptr;
  }
  std::unique_ptr<NetworkNamespace> space(new NetworkNamespace(original));
  std::vector<std::vector<std::string>> steps = {
      {"ip", "link", "set", "lo", "up"},
      {"ip", "tuntap", "add", "dev", "veq0", "mode", "tun"},
      {"ip", "link", "set", "veq0", "up"},
      {"ip", "route", "add", "default", "dev", "veq0"},
      {"ip", "-6", "route", "add", "default", "dev", "veq0"},
  };
  for (const std::string& address : addresses) {
    std::vector<std::string> step = {"ip", "addr", "add", address, "dev", "veq0"};
    if (address.find(':') != std::string::npos) step.insert(step.begin() + 1, "-6");
    if (address.find(':') != std::string::npos) step.push_back("nodad");
    steps.push_back(std::move(step));
  }
  for (const auto& step : steps) {
    if (Run(step) != 0) {
      std::string command;
      for (const std::string& word : step) command += (command.empty() ? "" : " ") + word;
      whyNot = "the namespace cannot be set up: \"" + command + "\" failed";
      return nullptr;
    }
  }
  if (Run({"nft", "list", "tables"}) != 0) {
    whyNot = "nftables does not work in the namespace (is the nft tool installed?)";
    return nullptr;
  }
  return space;
}

NetworkNamespace::~NetworkNamespace() {
  if (::setns(original_, CLONE_NEWNET) != 0) {
    std::perror("cannot return to the original network namespace");
    std::abort();
  }
  ::close(original_);
}

int NetworkNamespace::Run(const std::vector<std::string>& argv) {
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t child = SpawnProcess(argv, {}, devNull);
  if (devNull >= 0) ::close(devNull);
  return child < 0 ? -1 : WaitForExit(child, -1);
}

std::string NetworkNamespace::Output(const std::vector<std::string>& argv) {
  TempDir dir;
  const std::string path = dir.Path() + "output";
  const int output = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t child = SpawnProcess(argv, {}, output);
  ::close(output);
  if (child < 0) return {};
  WaitForExit(child, -1);
  return ReadFile(path);
}

}  // namespace veq::test
