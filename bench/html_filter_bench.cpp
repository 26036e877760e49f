// The page filter driving the HTML editor over the pages of html_parse_bench, with 20 HTML
// filtering rules and a list of blocked script and image hosts: each page edited whole, as a
// buffered body is, and streamed in 16 KiB chunks, as a streamed response arrives. Besides the
// throughput, "held_max" is the most input bytes a streamed page held back at a chunk's end.
// BM_LargeStreamed streams the 31 MiB page of html_pages.h the same way.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cosmetic/cosmetic_rule.h"
#include "html_pages.h"
#include "http/html/html_editor.h"
#include "http/html/html_filter.h"
#include "http/transactions/filter_context.h"
#include "rules/network_rule.h"

namespace {

using namespace veq;

constexpr std::size_t kChunk = 16 * 1024;

// Script and image hosts of the ad-heavy page and of common ad networks.
constexpr std::string_view kBlockedHosts[] = {"ads.example-cdn.test", "pixel.example-track.test",
                                              "googlesyndication.com", "doubleclick.net",
                                              "adservice.google.com"};

// The core's answers without the core: every switch on, sources blocked by host.
class TBenchFilterHost final : public IHtmlFilterHost {
 public:
  bool IsProtectionEnabled() override { return true; }
  bool IsGuiOnline() override { return true; }
  bool IsManagerEnabled() override { return true; }
  bool IsManagerAutoHide() override { return false; }
  bool IsAutoLanguage() override { return false; }
  std::int64_t GetEngineStamp() override { return 1700000000; }
  std::string GetPageToken() override { return "0123456789abcdef0123456789abcdef"; }
  INetworkRulePtr MatchFrame(std::string_view, std::string_view) override { return nullptr; }
  bool MatchSource(std::string_view url, std::string_view, INetworkRulePtr& rule, std::string_view,
                   INetworkRulePtr, TRequestType) override {
    for (const std::string_view host : kBlockedHosts) {
      if (url.find(host) != std::string_view::npos) {
        rule = rule_;
        return true;
      }
    }
    return false;
  }
  void EnableLanguageFilter(std::string_view) override {}
  void CountBlock(const std::string&, const INetworkRulePtr&) override {}
  void LogVerbose(std::string_view) override {}

 private:
  INetworkRulePtr rule_ = std::make_shared<TNetworkRule>("||ads.example-cdn.test^", 1, 0);
};

// Twenty rules of the kinds lists carry: tag names with attribute and content tests. None names
// parent-elements: such a rule may remove any ancestor, so the editor holds a streamed page from
// its first open element to the end.
const TCosmeticRuleList& HtmlRules() {
  static const TCosmeticRuleList rules = [] {
    const char* lines[] = {
        "$$script[tag-content=\"adsbygoogle\"]",
        "$$script[tag-content=\"googletag.cmd\"]",
        "$$script[src=\"ads.js\"]",
        "$$div[id=\"div-gpt-ad\"]",
        "$$div[class=\"adsbygoogle\"][max-length=\"500\"]",
        "$$div[class=\"sponsored\"]",
        "$$iframe[src=\"doubleclick\"]",
        "$$iframe[id=\"google_ads_iframe\"]",
        "$$ins[class=\"adsbygoogle\"]",
        "$$aside[class=\"ad-\"]",
        "$$section[data-ad=\"\"]",
        "$$div[data-ad-slot=\"\"]",
        "$$script[tag-content=\"popunder\"]",
        "$$script[tag-content=\"_taboola\"]",
        "$$div[id=\"taboola\"]",
        "$$div[id=\"outbrain\"]",
        "$$link[href=\"adsystem\"]",
        "$$img[src=\"/pixel?\"]",
        "$$span[class=\"advert\"]",
        "$$div[class=\"cookie-banner\"][tag-content=\"cookies\"]",
    };
    TCosmeticRuleList list;
    for (const char* line : lines)
      list.push_back(std::make_shared<const TCosmeticRule>(line, 1, 0));
    return list;
  }();
  return rules;
}

std::unique_ptr<THtmlFilter> MakeFilter(IHtmlFilterHost& host) {
  THtmlPageInfo info{"news.example", "news.example", "https://news.example/world/story.html",
                     "news.example", "browser",      true};
  return std::make_unique<THtmlFilter>(host, "", HtmlRules(), std::make_shared<TFilterContext>(),
                                       std::move(info), "N0nceN0nceN0nce0");
}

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

}  // namespace

BENCHMARK_MAIN();
