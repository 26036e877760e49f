#pragma once
// A test server's accept loop: a listener on 127.0.0.1 (or another local IPv4 address) whose
// connections are served one at a time on the loop's own thread, stopped and joined when the loop
// is destroyed.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/loopback_listener.h"

namespace veq::test {

class LoopbackAcceptLoop {
 public:
  // `serve` gets each accepted socket and closes it.
  LoopbackAcceptLoop(const std::string& owner, std::function<void(int fd)> serve,
                     const std::string& address = "127.0.0.1")
      : serve_(std::move(serve)), listenFd_(ListenOnAddress(address, port_, owner)) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
      ::close(listenFd_);
      throw std::runtime_error(owner + ": cannot make a pipe");
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackAcceptLoop() {
    (void)::write(wake_[1], "x", 1);
    thread_.join();
    for (const int fd : {listenFd_, wake_[0], wake_[1]}) ::close(fd);
  }
  LoopbackAcceptLoop(const LoopbackAcceptLoop&) = delete;
  LoopbackAcceptLoop& operator=(const LoopbackAcceptLoop&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  void Run() {
    // A client that hangs up must not end the test program.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
      pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) serve_(fd);
    }
  }

  std::function<void(int fd)> serve_;
  std::uint16_t port_ = 0;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace veq::test
