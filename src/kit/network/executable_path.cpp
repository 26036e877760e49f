#include "kit/network/executable_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <string_view>

namespace veq::kit {

std::optional<TProcessIds> ProcessIds(std::uint32_t processId) {
  struct stat status {};
  const std::string folder = "/proc/" + std::to_string(processId);
  if (processId == 0 || ::stat(folder.c_str(), &status) != 0) return std::nullopt;
  return TProcessIds{status.st_uid, status.st_gid};
}

std::string ExecutablePath(std::uint32_t processId) {
  if (processId == 0) return {};
  const std::string link = "/proc/" + std::to_string(processId) + "/exe";
  std::array<char, 4097> target;
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
  std::string path(target.data(), static_cast<std::size_t>(length));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

std::optional<std::uint64_t> ProcessStartTime(std::uint32_t processId) {
  if (processId == 0) return std::nullopt;
  const std::string path = "/proc/" + std::to_string(processId) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<char, 1024> buffer;
  const ssize_t length = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  if (length <= 0) return std::nullopt;
  // The command name may hold spaces and parentheses: the fields start after its last ')'.
  std::string_view text(buffer.data(), static_cast<std::size_t>(length));
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  text.remove_prefix(close + 1);
  // Field 22 of the line, the 20th after the name.
  for (int field = 0; field < 20; ++field) {
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    text.remove_prefix(space + 1);
  }
  std::uint64_t start = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), start).ec != std::errc()) {
    return std::nullopt;
  }
  return start;
}

}  // namespace veq::kit
