// $hls on a long media playlist (50 000 segments, one ad break in ten): the regular-expression
// forms on URI lines and on tag lines, and the URL-pattern form.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "rules/content/hls_playlist.h"

namespace {

// Segments 0, 10, 20 and so on are adverts, so 50,000 segments hold 5,000 of them. The ad's title
// and URI path both differ from the show's, which gives tag-line and URI-line patterns something
// to match.
std::string MakePlaylist(int segments) {
  std::string text = "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:6\n";
  for (int i = 0; i < segments; ++i) {
    const bool ad = i % 10 == 0;
    // A multiple of 100 is also a multiple of 10, so each key line comes just before an ad's
    // discontinuity tag.
    if (i % 100 == 0) text += "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example/k\"\n";
    if (ad) text += "#EXT-X-DISCONTINUITY\n";
    text += std::string("#EXTINF:6.000,") + (ad ? "Advert" : "Show") + "\n";
    text += std::string("https://cdn.example/") + (ad ? "ads" : "show") + "/seg" +
            std::to_string(i) + ".ts\n";
  }
  return text + "#EXT-X-ENDLIST\n";
}

// The playlist and the modifier are built before the loop, so neither is part of the timed work.
void Prune(benchmark::State& state, const char* value) {
  const std::string playlist = MakePlaylist(50'000);
  const std::vector<veq::IHlsModifierPtr> modifiers{
      std::make_shared<veq::THlsModifier>(value, false)};
  std::vector<veq::IHlsModifierPtr> applied;
  std::string pruned;
  for (auto _ : state) {
    veq::PruneHlsPlaylist(playlist, modifiers, applied, pruned);
    // A pattern that matches nothing would still yield a throughput figure, so it is reported as
    // an error.
    if (applied.empty()) state.SkipWithError("no change");
    benchmark::DoNotOptimize(pruned.data());
  }
  // Throughput counts input bytes, not the shorter pruned output.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * playlist.size()));
}

void BM_UriRegex(benchmark::State& state) { Prune(state, "/\\/ads\\//"); }
BENCHMARK(BM_UriRegex)->Unit(benchmark::kMillisecond);

// The titles say "Advert", so the lower-case pattern needs the i flag to match.
void BM_TagRegex(benchmark::State& state) { Prune(state, "/advert/it"); }
BENCHMARK(BM_TagRegex)->Unit(benchmark::kMillisecond);

void BM_UrlPattern(benchmark::State& state) { Prune(state, "||cdn.example/ads/"); }
BENCHMARK(BM_UrlPattern)->Unit(benchmark::kMillisecond);

}  // namespace
