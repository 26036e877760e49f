#include "tests/kit/protocol/scripted_origin.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/loopback_listener.h"

namespace veq::test {

struct ScriptedOrigin::Impl {
  Script script;
  int listenFd = -1;
  int wake[2] = {-1, -1};
  std::uint16_t port = 0;
  std::thread thread;
  mutable std::mutex lock;
  std::vector<std::string> requests;

  void Serve(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard guard(lock);
      requests.push_back(head);
    }
    script(fd, head);
  }

  void Run() {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
      pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Serve(fd);
      ::close(fd);
    }
  }
};

ScriptedOrigin::ScriptedOrigin(Script script) : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  impl_->listenFd = ListenOnLoopback(impl_->port, "scripted origin");
  if (::pipe2(impl_->wake, O_CLOEXEC) != 0)
    throw std::runtime_error("scripted origin: cannot make a pipe");
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

ScriptedOrigin::~ScriptedOrigin() {
  if (impl_->thread.joinable()) {
    (void)::write(impl_->wake[1], "x", 1);
    impl_->thread.join();
  }
  for (const int fd : {impl_->listenFd, impl_->wake[0], impl_->wake[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

std::uint16_t ScriptedOrigin::Port() const { return impl_->port; }

std::vector<std::string> ScriptedOrigin::Requests() const {
  std::lock_guard guard(impl_->lock);
  return impl_->requests;
}

bool ScriptedOrigin::Write(int socket, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace veq::test
