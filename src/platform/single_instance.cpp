#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>

namespace veq {
namespace {

// The socket flag /proc/net/unix shows for a listener (__SO_ACCEPTCON).
constexpr unsigned long kListeningFlag = 0x10000;

socklen_t AbstractAddress(std::string_view name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  name = name.substr(0, sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // leading NUL: abstract
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// A connected probe of the name, or -1 with errno telling why not.
int Probe(std::string_view name) {
  sockaddr_un address;
  const socklen_t size = AbstractAddress(name, address);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0) return fd;
  const int error = errno;
  close(fd);
  errno = error;
  return -1;
}

bool IsUserInstanceName(std::string_view path) {
  const std::string prefix = "@" + std::string(kSingleInstanceName) + "-";
  if (path.substr(0, prefix.size()) != prefix || path.size() == prefix.size()) return false;
  for (const char c : path.substr(prefix.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string UserInstanceName(uid_t uid) {
  return std::string(kSingleInstanceName) + "-" + std::to_string(uid);
}

std::string UserInstanceName() { return UserInstanceName(getuid()); }

TAcquireResult TSingleInstance::Acquire(std::string_view name) {
  if (Held()) return TAcquireResult::Acquired;
  sockaddr_un address;
  const socklen_t size = AbstractAddress(name, address);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return TAcquireResult::Failed;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 16) != 0) {
    const bool inUse = errno == EADDRINUSE;
    close(fd);
    return inUse ? TAcquireResult::InUse : TAcquireResult::Failed;
  }
  FSocket = fd;
  return TAcquireResult::Acquired;
}

void TSingleInstance::Release() {
  if (FSocket >= 0) close(FSocket);
  FSocket = -1;
}

bool TSingleInstance::IsActive(std::string_view name) {
  const int fd = Probe(name);
  // A full backlog (probes nobody accepts) still means someone listens.
  const bool active = fd >= 0 || errno == EAGAIN;
  if (fd >= 0) close(fd);
  return active;
}

std::optional<uid_t> TSingleInstance::HolderUid(std::string_view name) {
  const int fd = Probe(name);
  if (fd < 0) return std::nullopt;
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  const bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
  close(fd);
  if (!known) return std::nullopt;
  return credentials.uid;
}

bool TSingleInstance::AnyUserActive() {
  std::ifstream in("/proc/net/unix");
  std::stringstream table;
  table << in.rdbuf();
  return ListsUserInstance(table.str());
}

bool ListsUserInstance(std::string_view table) {
  std::istringstream lines{std::string(table)};
  std::string line;
  while (std::getline(lines, line)) {
    // Num RefCount Protocol Flags Type St Inode Path
    std::istringstream fields(line);
    std::string num, refCount, protocol, flags, type, state, inode, path;
    if (!(fields >> num >> refCount >> protocol >> flags >> type >> state >> inode >> path)) {
      continue;
    }
    unsigned long value = 0;
    const auto parsed = std::from_chars(flags.data(), flags.data() + flags.size(), value, 16);
    if (parsed.ec != std::errc()) continue;
    if ((value & kListeningFlag) != 0 && IsUserInstanceName(path)) return true;
  }
  return false;
}

}  // namespace veq
