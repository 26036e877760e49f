#pragma once
// A POSIX file descriptor that closes itself, with the whole-buffer reads and writes the file
// helpers need. Calls answer 0 or the errno value; nothing raises.

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veq {

class TUniqueFd {
 public:
  TUniqueFd() = default;
  // open(2) with O_CLOEXEC added; check Valid(), and errno right after when it is not.
  TUniqueFd(const std::string& path, int flags, mode_t mode = 0666);
  // Takes over a descriptor that is already open (-1: none).
  explicit TUniqueFd(int fd) : fd_(fd) {}
  ~TUniqueFd();
  TUniqueFd(TUniqueFd&& other) noexcept;
  TUniqueFd& operator=(TUniqueFd&& other) noexcept;
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int Get() const { return fd_; }

  // Writes all of `data`, resuming after short writes and interruptions.
  int WriteAll(std::string_view data) const;
  // Appends the rest of the file to `out`.
  int ReadAll(std::string& out) const;
  // Up to `size` bytes at `offset`; fewer only at the end of the file.
  int ReadAt(std::uint64_t offset, std::size_t size, std::string& out) const;
  // Closes now, reporting the error that a deferred write may surface only here.
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace veq
