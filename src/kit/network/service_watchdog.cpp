#include "kit/network/service_watchdog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace veq::kit {
namespace {

std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

bool ParseNumber(std::string_view text, unsigned long long& number) {
  return !text.empty() && std::from_chars(text.data(), text.data() + text.size(), number).ptr ==
                              text.data() + text.size();
}

}  // namespace

TServiceWatchdog::TServiceWatchdog() {
  unsigned long long timeout = 0;
  unsigned long long pid = 0;
  if (!ParseNumber(Variable("WATCHDOG_USEC"), timeout) || timeout == 0) return;
  // Set for another process (a parent that did not clear it): not ours to ping.
  if (ParseNumber(Variable("WATCHDOG_PID"), pid) && pid != static_cast<unsigned>(::getpid())) {
    return;
  }
  socket_ = std::string(Variable("NOTIFY_SOCKET"));
  if (!socket_.empty()) timeout_ = std::chrono::microseconds(timeout);
}

void TServiceWatchdog::Arm() const {
  Send("WATCHDOG_USEC=" + std::to_string(timeout_.count()) + "\nWATCHDOG=1");
}

void TServiceWatchdog::Ping() const { Send("WATCHDOG=1"); }

void TServiceWatchdog::Disarm() const { Send("WATCHDOG_USEC=0"); }

void TServiceWatchdog::Send(std::string_view message) const {
  sockaddr_un address{};
  if (timeout_.count() == 0 || socket_.size() >= sizeof(address.sun_path)) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_.data(), socket_.size());
  if (socket_.front() == '@') address.sun_path[0] = '\0';  // an abstract name
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_.size());
  ::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&address), size);
  ::close(fd);
}

}  // namespace veq::kit
