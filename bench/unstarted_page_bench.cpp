// Large HTML answers at once against the whole core: a loopback origin answers every request
// with 1 GiB of text/html made as it sends (no doctype or html tag anywhere, or after the start
// of a page), and curl processes fetch it through the core's explicit proxy at the same time, as a
// browser's fetch does (an answer that never starts a page) or as it navigates (a page however it
// begins). Each run reports the core's peak resident memory above what it held just
// before (the peak reset through /proc/<pid>/clear_refs), the time the last curl took and what
// each got. The core is the benchmarks' one (listed_core.h). BM_CoreUnendedMarkup does the same
// with 64 MiB started pages whose comment, element or attribute value never ends.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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
  // Between runs only: the page's first bytes, what fills it, and how much of that.
  void Serves(std::string start, std::string_view line, std::uint64_t bytes) {
    start_ = std::move(start);
    bytes_ = bytes;
    fill_.clear();
    while (fill_.size() < (256u << 10)) fill_ += line;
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
    const std::string& start = start_;
    try {
      veq::bench::SendAll(fd,
                          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                          "Content-Length: " +
                              std::to_string(start.size() + bytes_) +
                              "\r\nConnection: close\r\n\r\n" + start);
      for (std::uint64_t sent = 0; sent < bytes_;) {
        const std::size_t part = std::min<std::uint64_t>(fill_.size(), bytes_ - sent);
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
  std::string start_;
  std::string fill_;
  std::uint64_t bytes_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread accepter_;
  std::vector<std::thread> servers_;  // the accepter's own
};

std::string Output(const veq::bench::TListedCore& core, int client) {
  return core.Folder() + "client" + std::to_string(client) + ".out";
}

struct TRunFigures {
  std::int64_t idle = 0;
  std::int64_t peak = 0;
  double seconds = 0;
  std::vector<double> receivedMiB;  // of each client that succeeded
  int failed = 0;
};

// Runs `clients` curls at once for the origin's page, as navigations or as fetches; false after
// SkipWithError.
bool FetchAtOnce(benchmark::State& state, veq::bench::TListedCore& core,
                 const LargePageOrigin& origin, int clients, bool navigates, TRunFigures& figures) {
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
  if (!veq::test::ResetPeak(pid)) {
    state.SkipWithError("cannot reset the core's peak memory");
    return false;
  }
  figures.idle = veq::test::StatusKiB(pid, "VmRSS");
  const auto start = std::chrono::steady_clock::now();
  std::vector<int> results(clients, -1);
  {
    std::vector<std::jthread> runs;
    for (int client = 0; client < clients; ++client) {
      runs.emplace_back(
          [&, client] { results[client] = veq::bench::Run(argv, Output(core, client)); });
    }
  }
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.peak = veq::test::StatusKiB(pid, "VmHWM");
  figures.receivedMiB.clear();
  figures.failed = 0;
  for (int client = 0; client < clients; ++client) {
    if (results[client] != 0) {
      ++figures.failed;
      continue;
    }
    figures.receivedMiB.push_back(std::stod(veq::test::ReadFile(Output(core, client))) / (1 << 20));
  }
  return true;
}

void Report(benchmark::State& state, const TRunFigures& figures, int clients) {
  double received = 0;
  for (const double mib : figures.receivedMiB) received += mib;
  state.counters["idle_MiB"] = static_cast<double>(figures.idle) / 1024;
  state.counters["peak_above_idle_MiB"] = static_cast<double>(figures.peak - figures.idle) / 1024;
  state.counters["seconds"] = figures.seconds;
  state.counters["client_MiB_each"] = received / clients;
  state.counters["failed"] = figures.failed;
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
  origin.Serves(kind == 1 ? kPageStart : "", kFillLine, kPageBytes);
  TRunFigures figures;
  for (auto _ : state) {
    if (!FetchAtOnce(state, core, origin, clients, kind != 0, figures)) return;
  }
  Report(state, figures, clients);
}
BENCHMARK(BM_CoreUnstartedPages)
    ->ArgsProduct({{1, 12}, {0, 1, 2}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// arg 0: answers at once; arg 1: what never ends: 0 a comment, 1 an element an HTML rule may
// remove, 2 an attribute value. "whole" counts the clients that got every byte of the page.
void BM_CoreUnendedMarkup(benchmark::State& state) {
  veq::bench::TListedCore& core = veq::bench::TListedCore::Get();
  if (!core.Failure().empty()) {
    state.SkipWithError(core.Failure().c_str());
    return;
  }
  static LargePageOrigin origin;
  constexpr std::uint64_t kBytes = std::uint64_t{64} << 20;
  const int clients = static_cast<int>(state.range(0));
  const std::string page = "<!DOCTYPE html><html><head><title>t</title></head><body>";
  const struct {
    const char* open;
    const char* line;
  } kinds[] = {{"<!--", "a> of a comment that never ends\n"},
               {"<div class=\"banner\">", "<p>text of an element that never ends</p>\n"},
               {"<div title=\"", "a> of a value that never ends\n"}};
  const auto& kind = kinds[state.range(1)];
  const std::string start = page + kind.open;
  origin.Serves(start, kind.line, kBytes);
  TRunFigures figures;
  for (auto _ : state) {
    if (!FetchAtOnce(state, core, origin, clients, true, figures)) return;
  }
  Report(state, figures, clients);
  const double pageMiB = static_cast<double>(start.size() + kBytes) / (1 << 20);
  int whole = 0;
  for (const double mib : figures.receivedMiB) whole += mib >= pageMiB ? 1 : 0;
  state.counters["whole"] = whole;
}
BENCHMARK(BM_CoreUnendedMarkup)
    ->ArgsProduct({{16}, {0, 1, 2}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
