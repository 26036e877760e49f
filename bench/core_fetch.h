#pragma once
// What the benchmarks that fetch large answers through the whole core share (decoding bombs,
// pages that never start): the core itself or the benchmark skipped, a loopback origin that
// answers each connection on a thread of its own, curl's arguments for a fetch through the core's
// proxy, and the core's peak resident memory above what it held just before a run.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/listed_core.h"
#include "bench/proxy_bench_tools.h"
#include "tests/e2e/support/test_site.h"
#include "tests/support/peak_memory.h"

namespace veq::bench {

// The benchmarks' core; nullptr, and the benchmark skipped, when it did not start.
inline TListedCore* StartedCore(benchmark::State& state) {
  TListedCore& core = TListedCore::Get();
  if (core.Failure().empty()) return &core;
  state.SkipWithError(core.Failure().c_str());
  return nullptr;
}

// A loopback origin: each connection's request head is read, then `answer` writes the response
// on a thread of the connection's own, and the connection is closed.
class TLoopbackOrigin {
 public:
  explicit TLoopbackOrigin(std::function<void(int fd)> answer)
      : answer_(std::move(answer)), listener_(Listen(SOMAXCONN, port_)) {
    accepter_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 || stopping_) {
          if (fd >= 0) ::close(fd);
          return;
        }
        servers_.emplace_back([this, fd] { Serve(fd); });
      }
    });
  }
  ~TLoopbackOrigin() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    accepter_.join();
    for (std::thread& server : servers_) server.join();
    ::close(listener_);
  }
  TLoopbackOrigin(const TLoopbackOrigin&) = delete;
  TLoopbackOrigin& operator=(const TLoopbackOrigin&) = delete;

  // At the test site's name, which the kit resolves to loopback, as a page of the web.
  std::string Url(const std::string& path) const {
    return "http://" + std::string(test::TestSite::kHost) + ":" + std::to_string(port_) + path;
  }

 private:
  void Serve(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    try {
      answer_(fd);
    } catch (const std::exception&) {
      // The client went away.
    }
    ::close(fd);
  }

  std::function<void(int fd)> answer_;
  std::uint16_t port_ = 0;
  int listener_;
  std::atomic<bool> stopping_ = false;
  std::thread accepter_;
  std::vector<std::thread> servers_;  // the accepter's own
};

// curl's arguments for one fetch of `url` through the core's explicit proxy, reading at `rate`
// ("0": as fast as it can), the body dropped and `writeOut` written (its size unless the caller
// asks for more, the size first); `headers` as the browser would send them.
inline std::vector<std::string> CurlThroughCore(const TListedCore& core, const std::string& url,
                                                const std::vector<std::string>& headers,
                                                const std::string& rate = "0",
                                                const std::string& writeOut = "%{size_download}") {
  std::vector<std::string> argv = {"curl",
                                   "-q",
                                   "-sS",
                                   "-o",
                                   "/dev/null",
                                   "-w",
                                   writeOut,
                                   "--limit-rate",
                                   rate,
                                   "--noproxy",
                                   "",
                                   "-x",
                                   "http://" + core.Proxy()};
  for (const std::string& header : headers) {
    argv.push_back("-H");
    argv.push_back(header);
  }
  argv.push_back(url);
  return argv;
}

// The core's resident memory and the time over one run, between Start and Stop; Report puts
// the last run's figures into the benchmark's counters.
class TCorePeak {
 public:
  explicit TCorePeak(int pid) : pid_(pid) {}

  // False, and the benchmark skipped, when the core's peak cannot be made to start again.
  bool Start(benchmark::State& state) {
    if (!test::ResetPeak(pid_)) {
      state.SkipWithError("cannot reset the core's peak memory");
      return false;
    }
    idle_ = test::StatusKiB(pid_, "VmRSS");
    started_ = std::chrono::steady_clock::now();
    return true;
  }
  void Stop() {
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    peak_ = test::StatusKiB(pid_, "VmHWM");
  }
  void Report(benchmark::State& state) const {
    state.counters["idle_MiB"] = static_cast<double>(idle_) / 1024;
    state.counters["peak_above_idle_MiB"] = static_cast<double>(peak_ - idle_) / 1024;
    state.counters["seconds"] = seconds_;
  }

 private:
  int pid_;
  std::int64_t idle_ = 0;
  std::int64_t peak_ = 0;
  double seconds_ = 0;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace veq::bench
