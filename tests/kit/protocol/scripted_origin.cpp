/*
 * Gives a test an HTTP server that answers by script. The accept loop hands over each connection's
 * socket, the request is read up to the blank line that ends its head, logged, and passed to the
 * script. The log is filled on the loop's thread and read from the test's, so both take the lock.
 */
#include "tests/kit/protocol/scripted_origin.h"

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "tests/support/loopback_accept_loop.h"

namespace veq::test {

struct ScriptedOrigin::Impl {
  Script script;
  mutable std::mutex lock;
  std::vector<std::string> requests;
  // Last, so that it stops before what it serves with goes.
  std::unique_ptr<LoopbackAcceptLoop> loop;

  void Serve(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // A peer that leaves or fails before the blank line is neither logged nor answered.
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard guard(lock);
      // Logged before the script runs, so a test that has its answer finds the request in
      // Requests().
      requests.push_back(head);
    }
    script(fd, head);
  }
};

ScriptedOrigin::ScriptedOrigin(Script script) : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  impl_->loop =
      std::make_unique<LoopbackAcceptLoop>("scripted origin", [impl = impl_.get()](int fd) {
        impl->Serve(fd);
        ::close(fd);
      });
}

ScriptedOrigin::~ScriptedOrigin() = default;

std::uint16_t ScriptedOrigin::Port() const { return impl_->loop->Port(); }

std::vector<std::string> ScriptedOrigin::Requests() const {
  std::lock_guard guard(impl_->lock);
  return impl_->requests;
}

bool ScriptedOrigin::Write(int socket, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    // MSG_NOSIGNAL turns a closed peer into a failed send; SIGPIPE would end the whole test
    // process.
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace veq::test
