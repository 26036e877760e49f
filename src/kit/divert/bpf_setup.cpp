/*
 * Shared groundwork for loading BPF programs: silencing libbpf, reading the network namespace's
 * cookie and wording a failure. KernelFailure looks at the running system when it is called and
 * lists the likely causes it finds there.
 */
#include "kit/divert/bpf_setup.h"

#include <bpf/libbpf.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "kit/network/capabilities.h"

namespace veq::kit {
namespace {

int Quiet(libbpf_print_level, const char*, va_list) { return 0; }

bool UnderSeccompFilter() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // Mode 2 is filtering. The colon in the prefix keeps the Seccomp_filters line, which holds a
    // count, from matching.
    if (line.starts_with("Seccomp:")) return line.find('2') != std::string::npos;
  }
  return false;
}

}  // namespace

void QuietLibbpf() { libbpf_set_print(&Quiet); }

std::uint64_t OwnNetworkNamespace() {
  std::uint64_t cookie = 0;
  socklen_t size = sizeof(cookie);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // A failure becomes 0, which callers pass on as an unknown namespace.
  if (::getsockopt(fd, SOL_SOCKET, SO_NETNS_COOKIE, &cookie, &size) != 0) cookie = 0;
  ::close(fd);
  return cookie;
}

std::runtime_error KernelFailure(const std::string& what, int error) {
  error = error < 0 ? -error : error;
  std::vector<std::string> causes;
  // Capabilities and seccomp are looked at only for a refused permission; BTF is checked whatever
  // the error.
  if (error == EPERM || error == EACCES) {
    static const std::pair<int, const char*> kNeeded[] = {
        {CAP_BPF, "CAP_BPF"}, {CAP_PERFMON, "CAP_PERFMON"}, {CAP_NET_ADMIN, "CAP_NET_ADMIN"}};
    for (const auto& [bit, name] : kNeeded) {
      if (!HasCapability(bit)) causes.push_back(std::string("no ") + name);
    }
    if (UnderSeccompFilter()) causes.emplace_back("a seccomp filter is in force");
  }
  if (::access("/sys/kernel/btf/vmlinux", R_OK) != 0) causes.emplace_back("the kernel has no BTF");
  std::string text = what + ": " + std::strerror(error);
  // With CAP_BPF missing and a filter in force, the text ends in " (no CAP_BPF; a seccomp filter
  // is in force)"; the closing bracket is added below.
  for (std::size_t i = 0; i < causes.size(); ++i) text += (i == 0 ? " (" : "; ") + causes[i];
  return std::runtime_error(causes.empty() ? text : text + ")");
}

}  // namespace veq::kit
