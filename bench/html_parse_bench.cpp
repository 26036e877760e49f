// HTML parser throughput on real pages (the HTML of Debian's python3.11-doc) and on one synthetic
// ad-heavy page, each parsed whole and fed in 16 KiB chunks as a streamed response arrives.
// The hooks only count elements, so the figures are the parser's own cost.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_data.h"
#include "http/html/html_parser.h"

namespace {

using veq::IHtmlElementPtr;
using veq::TEncoding;
using veq::THtmlParser;
using veq::TParsingContext;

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

std::vector<std::string>& DocPages() {
  static std::vector<std::string> pages = [] {
    std::vector<std::string> found;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VEQ_BENCH_HTML_DIR)) {
      if (entry.is_regular_file() && entry.path().extension() == ".html") {
        paths.push_back(entry.path());
      }
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) found.push_back(veq::bench::ReadFile(path.string()));
    if (found.empty()) {
      std::cerr << "no pages under " << VEQ_BENCH_HTML_DIR << " (scripts/setup --bench)\n";
      std::exit(1);
    }
    return found;
  }();
  return pages;
}

// A news page as ad networks shape it: nested layout divs, ad slots with long class and data
// attributes, tracking pixels, script tags with inline code full of "<", iframes and comments.
const std::string& AdHeavyPage() {
  static const std::string page = [] {
    std::string html =
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>News</title>"
        "<link rel=\"stylesheet\" href=\"/css/site.css\">";
    for (int i = 0; i < 40; ++i) {
      html += "<script async src=\"https://ads.example-cdn.test/tag/" + std::to_string(i) +
              ".js?pub=ca-pub-1234&amp;slot=" + std::to_string(i * 7) + "\"></script>";
    }
    html +=
        "<script>window.dataLayer=window.dataLayer||[];for(var i=0;i<10;i++){if(i<5&&x>2)"
        "{dataLayer.push({e:'</div>'})}}</script></head><body class=\"article  layout-wide\">";
    for (int i = 0; i < 600; ++i) {
      const std::string n = std::to_string(i);
      html += "<div class=\"row\"><div class=\"col-8 story\"><p>Paragraph " + n +
              " of the story with <a href=\"/world/" + n +
              "\" title='Read more'>a link</a> and <b>bold <i>text</i></b>.</p></div>"
              "<div class=\"col-4 ad-slot adsbygoogle banner\" id=\"div-gpt-ad-" +
              n +
              "\" data-ad-client=\"ca-pub-1234\" data-ad-slot=\"998877\" "
              "style=\"min-height:250px\"><!-- ad " +
              n + " --><iframe src=\"https://ads.example-cdn.test/frame?i=" + n +
              "\" width=300 height=250 frameborder=0 scrolling=no></iframe>"
              "<img src=\"https://pixel.example-track.test/p.gif?u=" +
              n + "&amp;r=" + n +
              "\" width=1 height=1 alt=\"\"><noscript><img src=\"/p.gif\"></noscript>"
              "</div></div>\n";
      if (i % 50 == 0) {
        html += "<script>(adsbygoogle=window.adsbygoogle||[]).push({});if(a<b){c()}</script>";
      }
    }
    html += "</body></html>";
    return html;
  }();
  return page;
}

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

void BM_DocPagesWhole(benchmark::State& state) { RunWhole(state, DocPages()); }
void BM_DocPagesChunked(benchmark::State& state) { RunChunked(state, DocPages()); }
void BM_AdHeavyWhole(benchmark::State& state) { RunWhole(state, {AdHeavyPage()}); }
void BM_AdHeavyChunked(benchmark::State& state) { RunChunked(state, {AdHeavyPage()}); }

BENCHMARK(BM_DocPagesWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocPagesChunked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdHeavyWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdHeavyChunked)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
