// HTML parser throughput on real pages (the HTML of Debian's python3.11-doc) and on one synthetic
// ad-heavy page, each parsed whole and fed in 16 KiB chunks as a streamed response arrives.
// The hooks only count elements, so the figures are the parser's own cost. BM_Pathological* parse
// 30 MiB pages made to stall a parser (every tag left open; 100,000 open tags and then stray end
// tags), whole; "peak_rss_mb" is the process's peak RSS, the page and the parse's copy of it
// included (run each alone: the peak is the process's). BM_PathologicalMixed/<MiB> parses 3, 10
// and 30 MiB of every shape at once (deep nesting, stray end tags, tags never closed, huge
// attributes, long comments), whole, to show the time linear in the size; "parse_peak_mb" is
// what the parse itself took at its peak above the body it was handed.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html_pages.h"
#include "http/html/html_parser.h"
#include "tests/support/peak_memory.h"

namespace {

using veq::IHtmlElementPtr;
using veq::TEncoding;
using veq::THtmlParser;
using veq::TParsingContext;
using veq::bench::AdHeavyPage;
using veq::bench::DocPages;

constexpr std::size_t kChunk = 16 * 1024;

class TCountingParser : public THtmlParser {
 public:
  std::int64_t Elements = 0;

  void ParseInChunks(std::string_view body) {
    auto context = TParsingContext::CreateStreaming(TEncoding::Utf8());
    for (std::size_t at = 0; at < body.size(); at += kChunk) {
      context->Append(body.substr(at, kChunk));
      ParseContent(context);
    }
    context->SetFinal();
    ParseContent(context);
  }

 protected:
  void DoElementEnd(const IHtmlElementPtr&, TParsingContext&) override { ++Elements; }
};

// A whole body is handed over, as the buffered editor hands over a message's body: the copy that
// gives the parser its own body is made outside the timing.
void RunWhole(benchmark::State& state, const std::vector<std::string>& pages) {
  std::int64_t bytes = 0;
  std::int64_t elements = 0;
  for (auto _ : state) {
    for (const std::string& page : pages) {
      state.PauseTiming();
      std::string body = page;
      state.ResumeTiming();
      TCountingParser parser;
      benchmark::DoNotOptimize(parser.Parse(std::move(body), TEncoding::Utf8()));
      elements += parser.Elements;
      bytes += static_cast<std::int64_t>(page.size());
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["elements"] =
      benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsRate);
}

// A streamed body: each 16 KiB chunk is appended to the context, which keeps every byte.
void RunChunked(benchmark::State& state, const std::vector<std::string>& pages) {
  std::int64_t bytes = 0;
  std::int64_t elements = 0;
  for (auto _ : state) {
    for (const std::string& page : pages) {
      TCountingParser parser;
      parser.ParseInChunks(page);
      elements += parser.Elements;
      bytes += static_cast<std::int64_t>(page.size());
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["elements"] =
      benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsRate);
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

constexpr std::size_t kPathologicalBytes = 30 * 1024 * 1024;

std::string Repeated(std::string_view text, std::size_t bytes) {
  std::string page;
  page.reserve(bytes + text.size());
  while (page.size() < bytes) page += text;
  return page;
}

void RunPathological(benchmark::State& state, const std::string& page) {
  RunWhole(state, {page});
  state.counters["peak_rss_mb"] = static_cast<double>(PeakRssKb()) / 1024.0;
}

void BM_PathologicalOpenTags(benchmark::State& state) {
  static const std::string page = Repeated("<b>", kPathologicalBytes);
  RunPathological(state, page);
}

void BM_PathologicalStrayEndTags(benchmark::State& state) {
  static const std::string page =
      Repeated("<b>", 300000) + Repeated("</i>", kPathologicalBytes - 300000);
  RunPathological(state, page);
}

// About 280 KB of everything a page can do to a parser, repeated: 2,000 nested elements, as
// many stray end tags, tags that never close, a tag of 2,000 attributes, 64 KiB values and a
// 64 KiB comment.
std::string MixedPathologicalUnit() {
  std::string unit = Repeated("<div class=n>", 2000 * 13) + Repeated("</span>", 2000 * 7) +
                     Repeated("</div>", 2000 * 6) + Repeated("<p><li><td><a href=x>", 1000 * 21);
  unit += "<section";
  for (int i = 0; i < 2000; ++i) unit += " a" + std::to_string(i) + "=v";
  unit += ">";
  unit += "<img alt=\"" + Repeated("x<b>", 64 * 1024) + "\" src=" + Repeated("y", 32 * 1024) + ">";
  unit += "<!--" + Repeated("- -> <!- <p> ", 64 * 1024) + "-->";
  unit += Repeated("</p></td></li></section></a>", 1000 * 28);
  return unit;
}

void BM_PathologicalMixed(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
  static const std::string unit = MixedPathologicalUnit();
  const std::string page = Repeated(unit, size).substr(0, size);
  const int pid = static_cast<int>(getpid());
  std::int64_t peakKiB = 0;
  std::int64_t elements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string body = page;
    veq::test::ResetPeak(pid);
    const std::int64_t before = veq::test::StatusKiB(pid, "VmRSS");
    state.ResumeTiming();
    {
      TCountingParser parser;
      benchmark::DoNotOptimize(parser.Parse(std::move(body), TEncoding::Utf8()));
      elements = parser.Elements;
    }
    state.PauseTiming();
    peakKiB = std::max(peakKiB, veq::test::StatusKiB(pid, "VmHWM") - before);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.SetComplexityN(static_cast<std::int64_t>(size));
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["parse_peak_mb"] = static_cast<double>(peakKiB) / 1024.0;
}

void BM_DocPagesWhole(benchmark::State& state) { RunWhole(state, DocPages()); }
void BM_DocPagesChunked(benchmark::State& state) { RunChunked(state, DocPages()); }
void BM_AdHeavyWhole(benchmark::State& state) { RunWhole(state, {AdHeavyPage()}); }
void BM_AdHeavyChunked(benchmark::State& state) { RunChunked(state, {AdHeavyPage()}); }

BENCHMARK(BM_DocPagesWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocPagesChunked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdHeavyWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdHeavyChunked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalOpenTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalStrayEndTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathologicalMixed)
    ->Arg(3)
    ->Arg(10)
    ->Arg(30)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
