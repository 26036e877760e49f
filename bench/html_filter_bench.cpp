// The page filter driving the HTML editor over the pages of html_parse_bench, with 20 HTML
// filtering rules and a list of blocked script and image hosts: each page edited whole, as a
// buffered body is, and streamed in 16 KiB chunks, as a streamed response arrives. Besides the
// throughput, "held_max" is the most input bytes a streamed page held back at a chunk's end.
// BM_LargeStreamed streams the 31 MiB page of html_pages.h the same way. BM_CommentAgainstText
// streams an 8 MiB comment of "a>" in 16 KiB pieces and text of the same bytes outside a
// comment, in one run: "ratio" is the comment's processor time over the text's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html_filter_setup.h"
#include "html_pages.h"
#include "http/html/html_editor.h"

namespace {

using namespace veq;
using bench::MakeFilter;
using bench::TBenchFilterHost;

constexpr std::size_t kChunk = 16 * 1024;

void RunWhole(benchmark::State& state, const std::vector<std::string>& pages) {
  TBenchFilterHost host;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& page : pages) {
      state.PauseTiming();
      std::string body = page;
      std::string output;
      output.reserve(page.size() + 1024);
      state.ResumeTiming();
      const std::unique_ptr<THtmlFilter> filter = MakeFilter(host);
      THtmlEditor editor(std::move(body), output, TEncoding::Utf8(), *filter);
      benchmark::DoNotOptimize(editor.StartEdit());
      bytes += static_cast<std::int64_t>(page.size());
    }
  }
  state.SetBytesProcessed(bytes);
}

void RunStreamed(benchmark::State& state, const std::vector<std::string>& pages) {
  TBenchFilterHost host;
  std::int64_t bytes = 0;
  std::int64_t heldMax = 0;
  for (auto _ : state) {
    for (const std::string& page : pages) {
      const std::unique_ptr<THtmlFilter> filter = MakeFilter(host);
      const std::unique_ptr<THtmlEditor> editor =
          THtmlEditor::CreateStreaming(TEncoding::Utf8(), *filter);
      for (std::size_t at = 0; at < page.size(); at += kChunk) {
        benchmark::DoNotOptimize(editor->Feed(std::string_view(page).substr(at, kChunk)));
        heldMax = std::max<std::int64_t>(heldMax, editor->HeldLength());
      }
      benchmark::DoNotOptimize(editor->Finish(""));
      bytes += static_cast<std::int64_t>(page.size());
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["held_max"] = static_cast<double>(heldMax);
}

// The processor time of streaming the page in kChunk pieces.
double StreamSeconds(const std::string& page) {
  TBenchFilterHost host;
  const std::unique_ptr<THtmlFilter> filter = MakeFilter(host);
  const std::unique_ptr<THtmlEditor> editor =
      THtmlEditor::CreateStreaming(TEncoding::Utf8(), *filter);
  const std::clock_t start = std::clock();
  for (std::size_t at = 0; at < page.size(); at += kChunk) {
    benchmark::DoNotOptimize(editor->Feed(std::string_view(page).substr(at, kChunk)));
  }
  benchmark::DoNotOptimize(editor->Finish(""));
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

void BM_CommentAgainstText(benchmark::State& state) {
  const std::string start = "<!DOCTYPE html><html><head></head><body>";
  std::string fill;
  while (fill.size() < (std::size_t{8} << 20)) fill += "a>";
  const std::string comment = start + "<!--" + fill + "-->";
  const std::string text = start + "<p>" + fill + "</p>";
  double commentSeconds = 0;
  double textSeconds = 0;
  for (auto _ : state) {
    commentSeconds += StreamSeconds(comment);
    textSeconds += StreamSeconds(text);
  }
  state.counters["comment_s"] = commentSeconds / static_cast<double>(state.iterations());
  state.counters["text_s"] = textSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = commentSeconds / textSeconds;
}

void BM_DocPagesWhole(benchmark::State& state) { RunWhole(state, bench::DocPages()); }
void BM_DocPagesStreamed(benchmark::State& state) { RunStreamed(state, bench::DocPages()); }
void BM_AdHeavyWhole(benchmark::State& state) { RunWhole(state, {bench::AdHeavyPage()}); }
void BM_AdHeavyStreamed(benchmark::State& state) { RunStreamed(state, {bench::AdHeavyPage()}); }
void BM_LargeStreamed(benchmark::State& state) { RunStreamed(state, {bench::LargePage()}); }

BENCHMARK(BM_DocPagesWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocPagesStreamed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdHeavyWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdHeavyStreamed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeStreamed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommentAgainstText)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
