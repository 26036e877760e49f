// Decoding bombs against the whole core: a loopback origin answers with a few coded bytes that
// decode to 1 or 8 GiB of zeros (gzip, brotli or zstd), as a page the core edits
// (text/html, fetched as a browser navigates, the zeros after the start of a page or alone) or as
// data it inspects and leaves (application/json), and curl fetches it through the core's explicit
// proxy. Each run reports the core's peak resident memory above what it held just before (the peak
// is reset through /proc/<pid>/clear_refs), the time curl took and what curl got. The core is the
// benchmarks' one (listed_core.h).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/listed_core.h"
#include "bench/proxy_bench_tools.h"
#include "tests/e2e/support/test_site.h"
#include "tests/support/compress.h"
#include "tests/support/file_io.h"
#include "tests/support/peak_memory.h"

namespace {

using veq::test::ResetPeak;
using veq::test::StatusKiB;
using veq::test::TCoding;
using veq::test::TestSite;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A loopback origin that answers every request with the response it holds, then closes.
class BombOrigin {
 public:
  BombOrigin() : listener_(veq::bench::Listen(16, port_)) {
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 || stopping_) {
          if (fd >= 0) ::close(fd);
          return;
        }
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          head.append(buffer, static_cast<std::size_t>(n));
        }
        try {
          veq::bench::SendAll(fd, response_);
        } catch (const std::exception&) {
          // The client went away.
        }
        ::close(fd);
      }
    });
  }
  ~BombOrigin() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::uint16_t Port() const { return port_; }
  // Between requests only.
  void Serve(std::string response) { response_ = std::move(response); }

 private:
  std::uint16_t port_ = 0;
  int listener_;
  std::atomic<bool> stopping_ = false;
  std::string response_;
  std::thread thread_;
};

// The coded bomb, made once for each size, coding and start.
const std::string& Bomb(std::uint64_t size, TCoding coding, const std::string& start) {
  static std::map<std::tuple<std::uint64_t, int, std::string>, std::string> bombs;
  std::string& bomb = bombs[{size, static_cast<int>(coding), start}];
  if (bomb.empty()) bomb = veq::test::ZeroBomb(size, coding, start);
  return bomb;
}

// The codings of arg 1, with their Content-Encoding names.
struct TBombCoding {
  TCoding coding;
  const char* name;
};
constexpr TBombCoding kCodings[] = {
    {TCoding::Gzip, "gzip"}, {TCoding::Brotli, "br"}, {TCoding::Zstd, "zstd"}};

// arg 0: GiB decoded; arg 1: 0 gzip, 1 br, 2 zstd; arg 2: 0 text/html starting as a page, 1
// text/html of zeros alone, 2 application/json; arg 3: 0 curl reads as fast as it can, 1 at 32
// MiB/s.
void BM_CoreDecodingBomb(benchmark::State& state) {
  veq::bench::TListedCore& core = veq::bench::TListedCore::Get();
  if (!core.Failure().empty()) {
    state.SkipWithError(core.Failure().c_str());
    return;
  }
  static BombOrigin origin;
  const std::string output = core.Folder() + "client.out";
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) * kGiB;
  const TCoding coding = kCodings[state.range(1)].coding;
  const bool html = state.range(2) != 2;
  const std::string start =
      state.range(2) == 0 ? "<!doctype html><html><head><title>bomb</title></head><body><p>" : "";
  const std::string& bomb = Bomb(size, coding, start);
  origin.Serve(std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
               (html ? "text/html; charset=utf-8" : "application/json") +
               "\r\nContent-Encoding: " + kCodings[state.range(1)].name + "\r\nContent-Length: " +
               std::to_string(bomb.size()) + "\r\nConnection: close\r\n\r\n" + bomb);
  // The site's name, which the kit resolves to loopback, as a page of the web.
  const std::string url = "http://" + std::string(TestSite::kHost) + ":" +
                          std::to_string(origin.Port()) + (html ? "/bomb.html" : "/bomb.json");
  const std::vector<std::string> argv = {
      "curl",
      "-q",
      "-sS",
      "-o",
      "/dev/null",
      "-w",
      "%{size_download}",
      "--limit-rate",
      state.range(3) != 0 ? "32M" : "0",
      "--noproxy",
      "",
      "-x",
      "http://" + core.Proxy(),
      "-H",
      html ? "Accept: text/html" : "Accept: application/json",
      "-H",
      std::string("Sec-Fetch-Dest: ") + (html ? "document" : "empty"),
      "-H",
      std::string("Sec-Fetch-Mode: ") + (html ? "navigate" : "cors"),
      url};
  const int pid = core.ProcessId();
  std::int64_t idle = 0;
  std::int64_t peak = 0;
  double seconds = 0;
  std::int64_t received = 0;
  for (auto _ : state) {
    if (!ResetPeak(pid)) {
      state.SkipWithError("cannot reset the core's peak memory");
      return;
    }
    idle = StatusKiB(pid, "VmRSS");
    const auto start = std::chrono::steady_clock::now();
    if (veq::bench::Run(argv, output) != 0) {
      state.SkipWithError(("curl failed: " + veq::test::ReadFile(output)).c_str());
      return;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = StatusKiB(pid, "VmHWM");
    received = std::stoll(veq::test::ReadFile(output));
  }
  state.counters["idle_MiB"] = static_cast<double>(idle) / 1024;
  state.counters["peak_above_idle_MiB"] = static_cast<double>(peak - idle) / 1024;
  state.counters["seconds"] = seconds;
  state.counters["coded_bytes"] = static_cast<double>(bomb.size());
  state.counters["client_MiB"] = static_cast<double>(received) / (1 << 20);
  // Against the decoded body: what the core's edit added, or (negative) that curl got the coded
  // body.
  state.counters["client_minus_decoded"] =
      static_cast<double>(received) - static_cast<double>(start.size() + size);
}
BENCHMARK(BM_CoreDecodingBomb)
    ->ArgsProduct({{1, 8}, {0, 1, 2}, {0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
