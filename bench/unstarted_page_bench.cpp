// Large HTML answers at once against the whole core: a loopback origin answers every request
// with 1 GiB of text/html made as it sends (no doctype or html tag anywhere, or after the start
// of a page), and curl processes fetch it through the core's explicit proxy at the same time, as a
// browser's fetch does (an answer that never starts a page) or as it navigates (a page however it
// begins). Each run reports the core's peak resident memory above what it held just
// before (the peak reset through /proc/<pid>/clear_refs), the time the last curl took and what
// each got. The core is the benchmarks' one (listed_core.h).

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/listed_core.h"
#include "bench/proxy_bench_tools.h"
#include "tests/e2e/support/test_site.h"
#include "tests/support/file_io.h"
#include "tests/support/peak_memory.h"

namespace {

using veq::test::TestSite;

constexpr std::uint64_t kPageBytes = std::uint64_t{1} << 30;
constexpr const char* kPageStart = "<!doctype html><html><head><title>large</title></head><body>";
// What fills the page: markup, but never a doctype or an html tag.
constexpr const char* kFillLine = "<p>a line of the page that never starts</p>\n";

// A loopback origin that answers each connection on a thread of its own with a page of
// kPageBytes, made as it is sent, then closes.
class LargePageOrigin {
 public:
  LargePageOrigin() : listener_(veq::bench::Listen(64, port_)) {
    std::string line(kFillLine);
    while (fill_.size() < (256u << 10)) fill_ += line;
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
  ~LargePageOrigin() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    accepter_.join();
    for (std::thread& server : servers_) server.join();
    ::close(listener_);
  }

  std::uint16_t Port() const { return port_; }
  // Between runs only.
  void StartsAsPage(bool starts) { starts_ = starts; }

 private:
  void Serve(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string start = starts_ ? kPageStart : "";
    try {
      veq::bench::SendAll(fd,
                          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                          "Content-Length: " +
                              std::to_string(start.size() + kPageBytes) +
                              "\r\nConnection: close\r\n\r\n" + start);
      for (std::uint64_t sent = 0; sent < kPageBytes;) {
        const std::size_t part = std::min<std::uint64_t>(fill_.size(), kPageBytes - sent);
        veq::bench::SendAll(fd, part == fill_.size() ? fill_ : fill_.substr(0, part));
        sent += part;
      }
    } catch (const std::exception&) {
      // The client went away.
    }
    ::close(fd);
  }

  std::uint16_t port_ = 0;
  int listener_;
  std::string fill_;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> starts_ = false;
  std::thread accepter_;
  std::vector<std::thread> servers_;  // the accepter's own
};

std::string Output(const veq::bench::TListedCore& core, int client) {
  return core.Folder() + "client" + std::to_string(client) + ".out";
}

// arg 0: answers at once; arg 1: 0 a fetch whose page never starts, 1 a navigation that starts as
// a page, 2 a navigation without a doctype or html tag (a page from its first tag).
void BM_CoreUnstartedPages(benchmark::State& state) {
  veq::bench::TListedCore& core = veq::bench::TListedCore::Get();
  if (!core.Failure().empty()) {
    state.SkipWithError(core.Failure().c_str());
    return;
  }
  static LargePageOrigin origin;
  const int clients = static_cast<int>(state.range(0));
  const std::int64_t kind = state.range(1);
  const bool navigates = kind != 0;
  origin.StartsAsPage(kind == 1);
  const std::string url = "http://" + std::string(TestSite::kHost) + ":" +
                          std::to_string(origin.Port()) + "/large.html";
  const std::vector<std::string> argv = {
      "curl",
      "-q",
      "-sS",
      "-o",
      "/dev/null",
      "-w",
      "%{size_download}",
      "--noproxy",
      "",
      "-x",
      "http://" + core.Proxy(),
      "-H",
      "Accept: text/html",
      "-H",
      navigates ? "Sec-Fetch-Dest: document" : "Sec-Fetch-Dest: empty",
      "-H",
      navigates ? "Sec-Fetch-Mode: navigate" : "Sec-Fetch-Mode: cors",
      url};
  const int pid = core.ProcessId();
  std::int64_t idle = 0;
  std::int64_t peak = 0;
  double seconds = 0;
  double receivedMiB = 0;
  int failed = 0;
  for (auto _ : state) {
    if (!veq::test::ResetPeak(pid)) {
      state.SkipWithError("cannot reset the core's peak memory");
      return;
    }
    idle = veq::test::StatusKiB(pid, "VmRSS");
    const auto start = std::chrono::steady_clock::now();
    std::vector<int> results(clients, -1);
    {
      std::vector<std::jthread> runs;
      for (int client = 0; client < clients; ++client) {
        runs.emplace_back(
            [&, client] { results[client] = veq::bench::Run(argv, Output(core, client)); });
      }
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = veq::test::StatusKiB(pid, "VmHWM");
    receivedMiB = 0;
    failed = 0;
    for (int client = 0; client < clients; ++client) {
      if (results[client] != 0) {
        ++failed;
        continue;
      }
      receivedMiB += std::stod(veq::test::ReadFile(Output(core, client))) / (1 << 20);
    }
  }
  state.counters["idle_MiB"] = static_cast<double>(idle) / 1024;
  state.counters["peak_above_idle_MiB"] = static_cast<double>(peak - idle) / 1024;
  state.counters["seconds"] = seconds;
  state.counters["client_MiB_each"] = receivedMiB / clients;
  state.counters["failed"] = failed;
}
BENCHMARK(BM_CoreUnstartedPages)
    ->ArgsProduct({{1, 12}, {0, 1, 2}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
