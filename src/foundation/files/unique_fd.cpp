#include "foundation/files/unique_fd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "foundation/system/prefault.h"

namespace veq {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

TUniqueFd::TUniqueFd(const std::string& path, int flags, mode_t mode)
    : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)) {}

TUniqueFd::~TUniqueFd() { Close(); }

TUniqueFd::TUniqueFd(TUniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TUniqueFd& TUniqueFd::operator=(TUniqueFd&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int TUniqueFd::WriteAll(std::string_view data) const {
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int TUniqueFd::ReadAll(std::string& out) const {
  // A regular file is read straight into a buffer of its size, in one read, rather than grown a
  // chunk at a time; the loop still runs to the end, for files that grow or report no size.
  std::size_t room = kChunk;
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    room = static_cast<std::size_t>(info.st_size) + 1;  // the extra byte meets the end
  }
  for (;;) {
    const std::size_t used = out.size();
    out.reserve(used + room);
    PrefaultForWrite(out.data() + used, room);
    out.resize(used + room);
    const ssize_t n = ::read(fd_, out.data() + used, room);
    out.resize(used + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    // Spare capacity first, so that meeting the end costs no reallocation.
    room = out.capacity() > out.size() ? out.capacity() - out.size() : kChunk;
  }
}

int TUniqueFd::ReadAt(std::uint64_t offset, std::size_t size, std::string& out) const {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd_, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return 0;
}

int TUniqueFd::Close() {
  if (fd_ < 0) return 0;
  const int result = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  return result == EINTR ? 0 : result;
}

}  // namespace veq
