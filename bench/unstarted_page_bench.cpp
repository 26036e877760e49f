// Large HTML answers at once against the whole core: a loopback origin answers every request
// with 1 GiB of text/html made as it sends (no doctype or html tag anywhere, or after the start
// of a page), and curl processes fetch it through the core's explicit proxy at the same time, as a
// browser's fetch does (an answer that never starts a page) or as it navigates (a page however it
// begins). Each run reports the core's peak resident memory above what it held just
// before (the peak reset through /proc/<pid>/clear_refs), the time the last curl took and what
// each got. The core is the benchmarks' one (listed_core.h). BM_CoreUnendedMarkup does the same
// with 64 MiB started pages whose comment, element or attribute value never ends, and
// BM_CoreHeldPastBound with pages a content modifier holds whole past the kit's bound of a held
// body.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/core_fetch.h"
#include "tests/support/file_io.h"

namespace {

constexpr std::uint64_t kPageBytes = std::uint64_t{1} << 30;
constexpr const char* kPageStart = "<!doctype html><html><head><title>large</title></head><body>";
// What fills the page: markup, but never a doctype or an html tag.
constexpr const char* kFillLine = "<p>a line of the page that never starts</p>\n";

// A page made as it is sent: its first bytes, then a line repeated to its size.
class TLargePage {
 public:
  // Between runs only: the page's first bytes, what fills it, and how much of that.
  void Serves(std::string start, std::string_view line, std::uint64_t bytes) {
    start_ = std::move(start);
    bytes_ = bytes;
    fill_.clear();
    while (fill_.size() < (256u << 10)) fill_ += line;
  }
  std::uint64_t Size() const { return start_.size() + bytes_; }
  void Send(int fd) const {
    veq::bench::SendAll(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                        "Content-Length: " +
                            std::to_string(Size()) + "\r\nConnection: close\r\n\r\n" + start_);
    for (std::uint64_t sent = 0; sent < bytes_;) {
      const std::size_t part = std::min<std::uint64_t>(fill_.size(), bytes_ - sent);
      veq::bench::SendAll(fd, part == fill_.size() ? fill_ : fill_.substr(0, part));
      sent += part;
    }
  }

 private:
  std::string start_;
  std::string fill_;
  std::uint64_t bytes_ = 0;
};

std::string Output(const veq::bench::TListedCore& core, int client) {
  return core.Folder() + "client" + std::to_string(client) + ".out";
}

// Runs `clients` curls at once for `url`, as navigations or as fetches, and reports the core's
// peak; what each client that succeeded got, in MiB, goes to `receivedMiB`. False after
// SkipWithError.
bool FetchAtOnce(benchmark::State& state, veq::bench::TListedCore& core, const std::string& url,
                 int clients, bool navigates, std::vector<double>& receivedMiB) {
  const std::vector<std::string> argv = veq::bench::CurlThroughCore(
      core, url,
      {"Accept: text/html", navigates ? "Sec-Fetch-Dest: document" : "Sec-Fetch-Dest: empty",
       navigates ? "Sec-Fetch-Mode: navigate" : "Sec-Fetch-Mode: cors"});
  veq::bench::TCorePeak peak(core.ProcessId());
  int failed = 0;
  for (auto _ : state) {
    if (!peak.Start(state)) return false;
    std::vector<int> results(clients, -1);
    {
      std::vector<std::jthread> runs;
      for (int client = 0; client < clients; ++client) {
        runs.emplace_back(
            [&, client] { results[client] = veq::bench::Run(argv, Output(core, client)); });
      }
    }
    peak.Stop();
    receivedMiB.clear();
    failed = 0;
    for (int client = 0; client < clients; ++client) {
      if (results[client] != 0) {
        ++failed;
        continue;
      }
      receivedMiB.push_back(std::stod(veq::test::ReadFile(Output(core, client))) / (1 << 20));
    }
  }
  double received = 0;
  for (const double mib : receivedMiB) received += mib;
  peak.Report(state);
  state.counters["client_MiB_each"] = received / clients;
  state.counters["failed"] = failed;
  return true;
}

TLargePage& FillPage() {
  static TLargePage page;
  return page;
}

veq::bench::TLoopbackOrigin& FillOrigin() {
  static veq::bench::TLoopbackOrigin origin([](int fd) { FillPage().Send(fd); });
  return origin;
}

// arg 0: answers at once; arg 1: 0 a fetch whose page never starts, 1 a navigation that starts as
// a page, 2 a navigation without a doctype or html tag (a page from its first tag).
void BM_CoreUnstartedPages(benchmark::State& state) {
  veq::bench::TListedCore* core = veq::bench::StartedCore(state);
  if (core == nullptr) return;
  const std::int64_t kind = state.range(1);
  FillPage().Serves(kind == 1 ? kPageStart : "", kFillLine, kPageBytes);
  std::vector<double> receivedMiB;
  FetchAtOnce(state, *core, FillOrigin().Url("/large.html"), static_cast<int>(state.range(0)),
              kind != 0, receivedMiB);
}
BENCHMARK(BM_CoreUnstartedPages)
    ->ArgsProduct({{1, 12}, {0, 1, 2}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// arg 0: answers at once; arg 1: what never ends: 0 a comment, 1 an element an HTML rule may
// remove, 2 an attribute value. "whole" counts the clients that got every byte of the page.
void BM_CoreUnendedMarkup(benchmark::State& state) {
  veq::bench::TListedCore* core = veq::bench::StartedCore(state);
  if (core == nullptr) return;
  constexpr std::uint64_t kBytes = std::uint64_t{64} << 20;
  const std::string page = "<!DOCTYPE html><html><head><title>t</title></head><body>";
  const struct {
    const char* open;
    const char* line;
  } kinds[] = {{"<!--", "a> of a comment that never ends\n"},
               {"<div class=\"banner\">", "<p>text of an element that never ends</p>\n"},
               {"<div title=\"", "a> of a value that never ends\n"}};
  const auto& kind = kinds[state.range(1)];
  FillPage().Serves(page + kind.open, kind.line, kBytes);
  std::vector<double> receivedMiB;
  if (!FetchAtOnce(state, *core, FillOrigin().Url("/large.html"), static_cast<int>(state.range(0)),
                   true, receivedMiB)) {
    return;
  }
  const double pageMiB = static_cast<double>(FillPage().Size()) / (1 << 20);
  int whole = 0;
  for (const double mib : receivedMiB) whole += mib >= pageMiB ? 1 : 0;
  state.counters["whole"] = whole;
}
BENCHMARK(BM_CoreUnendedMarkup)
    ->ArgsProduct({{16}, {0, 1, 2}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// arg 0: answers at once. Pages of 72 MiB that a content modifier holds whole: past the kit's
// bound of 64 MiB each is given over to the page filter and edited as it streams on. "whole"
// counts the clients that got at least the page's bytes (its scripts added).
void BM_CoreHeldPastBound(benchmark::State& state) {
  veq::bench::TListedCore* core = veq::bench::StartedCore(state);
  if (core == nullptr) return;
  FillPage().Serves(kPageStart, "<p>a line of a page held whole for its content modifier</p>\n",
                    std::uint64_t{72} << 20);
  std::vector<double> receivedMiB;
  if (!FetchAtOnce(state, *core, FillOrigin().Url(std::string(veq::bench::kHeldPath) + "page.html"),
                   static_cast<int>(state.range(0)), true, receivedMiB)) {
    return;
  }
  const double pageMiB = static_cast<double>(FillPage().Size()) / (1 << 20);
  int whole = 0;
  for (const double mib : receivedMiB) whole += mib > pageMiB ? 1 : 0;
  state.counters["whole"] = whole;
}
BENCHMARK(BM_CoreHeldPastBound)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
