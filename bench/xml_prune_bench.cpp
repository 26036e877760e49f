// Pruning a large feed and a descendant chain over tens of thousands of nodes: both must stay
// roughly linear in the size of the document.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "rules/content/xml_prune.h"
#include "rules/xpath/xpath_document.h"
#include "rules/xpath/xpath_expression.h"

namespace {

// A VAST-like feed of about `bytes` bytes: every third ad is an inline ad.
std::string MakeFeed(std::size_t bytes) {
  std::string text = "<?xml version=\"1.0\"?>\n<VAST version=\"4.0\">\n";
  for (int i = 0; text.size() < bytes; ++i) {
    text += "  <Ad id=\"" + std::to_string(i) + "\">\n";
    if (i % 3 == 0) {
      text += "    <InLine><AdSystem>Ads</AdSystem><Impression><![CDATA[https://ads.example/i?" +
              std::to_string(i) + "]]></Impression></InLine>\n";
    } else {
      text += "    <Wrapper tracking=\"t\"><VASTAdTagURI>https://x.example/" + std::to_string(i) +
              "</VASTAdTagURI></Wrapper>\n";
    }
    text += "  </Ad>\n";
  }
  return text + "</VAST>\n";
}

// Sections nested `depth` deep under the root, repeated until there are `nodes` elements.
std::string MakeNested(int nodes, int depth) {
  std::string text = "<r>";
  int count = 0;
  while (count < nodes) {
    for (int d = 0; d < depth; ++d) text += "<s>";
    for (int d = 0; d < depth; ++d) text += "</s>";
    count += depth;
  }
  return text + "</r>";
}

void BM_PruneTenMebibyteFeed(benchmark::State& state) {
  const std::string feed = MakeFeed(10 << 20);
  std::string pruned;
  for (auto _ : state) {
    if (!veq::TXmlPrune::Prune(feed, "//Ad[InLine/AdSystem]", pruned)) state.SkipWithError("no");
    benchmark::DoNotOptimize(pruned.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed.size()));
}
BENCHMARK(BM_PruneTenMebibyteFeed)->Unit(benchmark::kMillisecond);

void BM_DescendantChain(benchmark::State& state) {
  veq::TXDocument document;
  if (!document.Load(MakeNested(static_cast<int>(state.range(0)), 20))) {
    state.SkipWithError("load failed");
    return;
  }
  veq::TXPathExpression expression("//*//*//*");
  std::vector<veq::TXNode> nodes;
  for (auto _ : state) {
    expression.Evaluate(document.Root(), nodes);
    benchmark::DoNotOptimize(nodes.data());
  }
  state.counters["selected"] = static_cast<double>(nodes.size());
}
BENCHMARK(BM_DescendantChain)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The slowest evaluation a rule can ask for: every element counts every element. It ends at the
// work limit, which is meant to come within about 100 ms.
void BM_WorkLimitWorstCase(benchmark::State& state) {
  std::string text = "<r>";
  for (int i = 0; i < 3000; ++i) text += "<a><b/><c/></a>";
  text += "</r>";
  veq::TXDocument document;
  if (!document.Load(text)) {
    state.SkipWithError("load failed");
    return;
  }
  veq::TXPathExpression expression("//*[count(//*) > 0]");
  std::vector<veq::TXNode> nodes;
  for (auto _ : state) {
    try {
      expression.Evaluate(document.Root(), nodes);
      state.SkipWithError("the work limit was not reached");
    } catch (const std::exception&) {
    }
  }
}
BENCHMARK(BM_WorkLimitWorstCase)->Unit(benchmark::kMillisecond);

}  // namespace
