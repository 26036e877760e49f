// Large HTML answers at once against the whole core: a loopback origin answers every request
// with 1 GiB of text/html made as it sends (no doctype or html tag anywhere, or after the start
// of a page), and curl processes fetch it through the core's explicit proxy at the same time, as a
// browser navigates. Each run reports the core's peak resident memory above what it held just
// before (the peak reset through /proc/<pid>/clear_refs), the time the last curl took and what
// each got. The core is the benchmarks' one (listed_core.h).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench/core_fetch.h"
#include "tests/support/file_io.h"

namespace {

constexpr std::uint64_t kPageBytes = std::uint64_t{1} << 30;
constexpr const char* kPageStart = "<!doctype html><html><head><title>large</title></head><body>";
// What fills the page: markup, but never a doctype or an html tag.
constexpr const char* kFillLine = "<p>a line of the page that never starts</p>\n";

// A page of kPageBytes, made as it is sent: its start (when it starts as a page), then the fill.
class TLargePage {
 public:
  TLargePage() {
    const std::string line(kFillLine);
    while (fill_.size() < (256u << 10)) fill_ += line;
  }
  // Between runs only.
  void StartsAsPage(bool starts) { starts_ = starts; }
  void Send(int fd) const {
    const std::string start = starts_ ? kPageStart : "";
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
  }

 private:
  std::string fill_;
  std::atomic<bool> starts_ = false;
};

std::string Output(const veq::bench::TListedCore& core, int client) {
  return core.Folder() + "client" + std::to_string(client) + ".out";
}

// arg 0: answers at once; arg 1: 0 the page never starts, 1 it starts as a page.
void BM_CoreUnstartedPages(benchmark::State& state) {
  veq::bench::TListedCore* core = veq::bench::StartedCore(state);
  if (core == nullptr) return;
  static TLargePage page;
  static veq::bench::TLoopbackOrigin origin([](int fd) { page.Send(fd); });
  const int clients = static_cast<int>(state.range(0));
  page.StartsAsPage(state.range(1) != 0);
  const std::vector<std::string> argv = veq::bench::CurlThroughCore(
      *core, origin.Url("/large.html"),
      {"Accept: text/html", "Sec-Fetch-Dest: document", "Sec-Fetch-Mode: navigate"});
  veq::bench::TCorePeak peak(core->ProcessId());
  double receivedMiB = 0;
  int failed = 0;
  for (auto _ : state) {
    if (!peak.Start(state)) return;
    std::vector<int> results(clients, -1);
    {
      std::vector<std::jthread> runs;
      for (int client = 0; client < clients; ++client) {
        runs.emplace_back(
            [&, client] { results[client] = veq::bench::Run(argv, Output(*core, client)); });
      }
    }
    peak.Stop();
    receivedMiB = 0;
    failed = 0;
    for (int client = 0; client < clients; ++client) {
      if (results[client] != 0) {
        ++failed;
        continue;
      }
      receivedMiB += std::stod(veq::test::ReadFile(Output(*core, client))) / (1 << 20);
    }
  }
  peak.Report(state);
  state.counters["client_MiB_each"] = receivedMiB / clients;
  state.counters["failed"] = failed;
}
BENCHMARK(BM_CoreUnstartedPages)
    ->ArgsProduct({{1, 12}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
