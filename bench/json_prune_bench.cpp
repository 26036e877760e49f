// $jsonprune on a 10 MiB API response: reading, selecting with a filter and with a descent, and
// writing back; and a costly selection stopping at its work budget.

#include <benchmark/benchmark.h>

#include <string>

#include "rules/content/json_path.h"

namespace {

// A feed of about `bytes` bytes: items with nested metadata, every fifth one sponsored.
std::string MakeFeed(std::size_t bytes) {
  std::string text = R"({"meta":{"page":1,"total":1.50},"items":[)";
  for (int i = 0; text.size() < bytes; ++i) {
    if (i > 0) text += ',';
    text += R"({"id":)" + std::to_string(i) + R"(,"type":")" + (i % 5 == 0 ? "ad" : "post") +
            R"(","title":"Caf\u00e9 n\u00b0)" + std::to_string(i) +
            R"(","url":"https://cdn.example/media/)" + std::to_string(i) +
            R"(.jpg","stats":{"likes":)" + std::to_string(i * 7 % 1000) +
            R"(,"ratio":0.250,"tags":["a","b","c"]})";
    if (i % 5 == 0) text += R"(,"sponsored":{"by":"brand"})";
    text += '}';
  }
  return text + "]}";
}

void Prune(benchmark::State& state, const char* expression) {
  const std::string feed = MakeFeed(10 << 20);
  std::string pruned;
  for (auto _ : state) {
    if (!veq::TJSONPath::PruneJson(feed, expression, pruned)) state.SkipWithError("no change");
    benchmark::DoNotOptimize(pruned.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed.size()));
}

void BM_PruneFilter(benchmark::State& state) { Prune(state, "$.items[?(key-eq type ad)]"); }
BENCHMARK(BM_PruneFilter)->Unit(benchmark::kMillisecond);

void BM_PruneHas(benchmark::State& state) { Prune(state, "$.items[?(has sponsored)]"); }
BENCHMARK(BM_PruneHas)->Unit(benchmark::kMillisecond);

void BM_PruneDescent(benchmark::State& state) { Prune(state, "$..sponsored"); }
BENCHMARK(BM_PruneDescent)->Unit(benchmark::kMillisecond);

// Descents within descents within descents: past the work budget, so nothing changes.
void BM_CostlyExpressionStopsAtBudget(benchmark::State& state) {
  const std::string feed = MakeFeed(10 << 20);
  std::string pruned;
  for (auto _ : state) {
    if (veq::TJSONPath::PruneJson(feed, "$..*..*..*..*..zzz", pruned)) {
      state.SkipWithError("changed");
    }
  }
}
BENCHMARK(BM_CostlyExpressionStopsAtBudget)->Unit(benchmark::kMillisecond);

}  // namespace
