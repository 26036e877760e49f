// Decoding bombs against the whole core: a loopback origin answers with a few coded bytes that
// decode to 1 or 8 GiB of zeros (gzip, brotli or zstd), as a page the core edits
// (text/html, fetched as a browser navigates, the zeros after the start of a page or alone) or as
// data it inspects and leaves (application/json), and curl fetches it through the core's explicit
// proxy. Each run reports the core's peak resident memory above what it held just before (the peak
// is reset through /proc/<pid>/clear_refs), the time curl took and what curl got. The core is the
// benchmarks' one (listed_core.h).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench/core_fetch.h"
#include "tests/support/compress.h"
#include "tests/support/file_io.h"

namespace {

using veq::test::TCoding;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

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
  veq::bench::TListedCore* core = veq::bench::StartedCore(state);
  if (core == nullptr) return;
  // The response of the run; set between runs only.
  static std::string response;
  static veq::bench::TLoopbackOrigin origin([](int fd) { veq::bench::SendAll(fd, response); });
  const std::string output = core->Folder() + "client.out";
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) * kGiB;
  const TCoding coding = kCodings[state.range(1)].coding;
  const bool html = state.range(2) != 2;
  const std::string start =
      state.range(2) == 0 ? "<!doctype html><html><head><title>bomb</title></head><body><p>" : "";
  const std::string& bomb = Bomb(size, coding, start);
  response = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
             (html ? "text/html; charset=utf-8" : "application/json") +
             "\r\nContent-Encoding: " + kCodings[state.range(1)].name +
             "\r\nContent-Length: " + std::to_string(bomb.size()) +
             "\r\nConnection: close\r\n\r\n" + bomb;
  const std::vector<std::string> argv =
      veq::bench::CurlThroughCore(*core, origin.Url(html ? "/bomb.html" : "/bomb.json"),
                                  {html ? "Accept: text/html" : "Accept: application/json",
                                   std::string("Sec-Fetch-Dest: ") + (html ? "document" : "empty"),
                                   std::string("Sec-Fetch-Mode: ") + (html ? "navigate" : "cors")},
                                  state.range(3) != 0 ? "32M" : "0");
  veq::bench::TCorePeak peak(core->ProcessId());
  std::int64_t received = 0;
  for (auto _ : state) {
    if (!peak.Start(state)) return;
    if (veq::bench::Run(argv, output) != 0) {
      state.SkipWithError(("curl failed: " + veq::test::ReadFile(output)).c_str());
      return;
    }
    peak.Stop();
    received = std::stoll(veq::test::ReadFile(output));
  }
  peak.Report(state);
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
