#pragma once
// A blocking client of the service's pipe socket for tests: sends framed messages and reads
// whole ones, waiting at most 60 s for each.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/ipc_wire.h"

namespace veq::test {

class PipeTestClient {
 public:
  explicit PipeTestClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    connected_ =
        fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~PipeTestClient() {
    if (fd_ >= 0) close(fd_);
  }
  PipeTestClient(const PipeTestClient&) = delete;
  PipeTestClient& operator=(const PipeTestClient&) = delete;

  bool Connected() const { return connected_; }

  bool SendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  bool Send(std::string_view message) { return SendRaw(FrameIpcMessage(message)); }

  // The next whole message; nullopt when the server closed the connection or nothing came.
  std::optional<std::string> Receive() {
    unsigned char header[kIpcFrameHeaderBytes];
    if (!ReadExactly(header, sizeof(header))) return std::nullopt;
    std::string body(ReadIpcFrameLength(header), '\0');
    if (!ReadExactly(body.data(), body.size())) return std::nullopt;
    return body;
  }

  // True when the server closes the connection (whatever it still sends is skipped).
  bool AwaitClose() {
    char buffer[65536];
    for (;;) {
      if (!Readable()) return false;
      const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) return true;
    }
  }

 private:
  bool Readable() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 60000) == 1;
  }
  bool ReadExactly(void* out, size_t size) {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
      if (!Readable()) return false;
      const ssize_t n = recv(fd_, bytes, size, 0);
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace veq::test
