// Many HTTP/2 pages at once whose markup never ends, through the whole core: h2load opens
// `<connections>` connections through a CONNECT tunnel and the core's explicit proxy to the test
// site's nghttpd, each with 100 streams at once, every stream a navigation to a started page of
// 4 MiB whose attribute value never ends, so that each streamed edit holds up to its look-ahead.
// The core's peak resident memory above what it held just before is reported, with the time and
// the streams that did not end well. The core is the benchmarks' one (listed_core.h).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/core_fetch.h"
#include "bench/proxy_bench_tools.h"
#include "tests/support/file_io.h"

namespace {

constexpr const char* kUnendedPagePath = "/unended.html";
constexpr std::size_t kUnendedPageBytes = 4 << 20;
constexpr int kStreamsAtOnce = 100;

// Into nghttpd's folder, which it reads at each request.
void WriteUnendedPage(const veq::bench::TListedCore& core) {
  std::string page = "<!DOCTYPE html><html><head><title>t</title></head><body><div title=\"";
  while (page.size() < kUnendedPageBytes) page += "a> of a value that never ends\n";
  veq::test::WriteFile(core.Folder() + "nghttpd/htdocs" + kUnendedPagePath, page);
}

// arg: connections, each with 100 streams at once.
void BM_CoreHeldHttp2Pages(benchmark::State& state) {
  veq::bench::TListedCore* core = veq::bench::StartedCore(state);
  if (core == nullptr) return;
  const veq::test::TestSite& site = core->Site();
  if (site.Http2Port() == 0) {
    state.SkipWithError("nghttpd did not start");
    return;
  }
  WriteUnendedPage(*core);
  const std::string& proxy = core->Proxy();
  const auto proxyPort = static_cast<std::uint16_t>(std::stoi(proxy.substr(proxy.rfind(':') + 1)));
  veq::bench::ConnectTunnel tunnel(
      proxyPort, std::string(veq::test::TestSite::kHost) + ":" + std::to_string(site.Http2Port()));
  const int connections = static_cast<int>(state.range(0));
  const std::vector<std::string> argv = {"h2load",
                                         "-n",
                                         std::to_string(connections * kStreamsAtOnce),
                                         "-c",
                                         std::to_string(connections),
                                         "-m",
                                         std::to_string(kStreamsAtOnce),
                                         "-H",
                                         "accept: text/html",
                                         "-H",
                                         "sec-fetch-dest: document",
                                         "-H",
                                         "sec-fetch-mode: navigate",
                                         "--connect-to=127.0.0.1:" + std::to_string(tunnel.Port()),
                                         site.Http2Url(kUnendedPagePath)};
  const std::string output = core->Folder() + "h2load.out";
  veq::bench::TCorePeak peak(core->ProcessId());
  for (auto _ : state) {
    if (!peak.Start(state)) return;
    const int status = veq::bench::Run(argv, output);
    peak.Stop();
    if (status != 0) {
      state.SkipWithError(("h2load failed: " + veq::test::ReadFile(output)).c_str());
      return;
    }
  }
  const veq::bench::H2loadSummary summary =
      veq::bench::ReadH2loadSummary(veq::test::ReadFile(output));
  peak.Report(state);
  state.counters["failed"] = summary.failedRequests.empty() ? 0 : 1;
  if (!summary.failedRequests.empty()) state.SetLabel(summary.failedRequests);
}
BENCHMARK(BM_CoreHeldHttp2Pages)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
