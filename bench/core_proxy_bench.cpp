// The whole core against a direct connection: the core started through its exports in a process
// of its own (veq_corehost; the core leaves its own process's connections alone), EasyList and
// EasyPrivacy loaded as lists 1 and 2, HTTPS filtering on, the end-to-end tests' site as origin.
// The clients are programs of their own, all of them filtered: curl for the throughput of a large
// page and of a large download over HTTP/1.1 and HTTPS, wrk for the time of single small requests
// (p50, p99) and for requests per second under load (by absolute-form requests and through a
// CONNECT tunnel), h2load over HTTP/2 through a CONNECT tunnel.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/listed_core.h"
#include "bench/proxy_bench_tools.h"
#include "tests/e2e/support/test_site.h"
#include "tests/support/file_io.h"

namespace {

using veq::test::TestSite;

// The core and the site, started once for every benchmark of this file.
class CoreBench {
 public:
  static CoreBench& Get() {
    static CoreBench bench;
    return bench;
  }

  // Empty when the core runs.
  const std::string& Failure() const { return core_.Failure(); }
  const TestSite& Site() const { return core_.Site(); }
  std::uint16_t ProxyPort() const { return std::stoi(core_.Proxy().substr(10)); }
  const std::string& Proxy() const { return core_.Proxy(); }
  std::string KitRootPem() const { return core_.KitRootPem(); }
  std::string Output() const { return core_.Folder() + "client.out"; }
  std::string Text() const { return veq::test::ReadFile(Output()); }
  const std::string& Folder() const { return core_.Folder(); }

 private:
  CoreBench() {
    // The site makes its huge page on the first request: not inside a timed one.
    veq::bench::Run(
        {"curl", "-q", "-sS", "-o", "/dev/null", "--resolve",
         std::string(TestSite::kHost) + ":" + std::to_string(Site().HttpPort()) + ":127.0.0.1",
         Site().HttpUrl(TestSite::kHuge)},
        Output());
  }

  veq::bench::TListedCore& core_ = veq::bench::TListedCore::Get();
};

// A value of wrk's ("123.45us", "1.20ms", "2.00s") in microseconds.
double WrkMicroseconds(const std::string& text) { return veq::bench::Microseconds(text); }

// curl's arguments up to the URL: through the core, or straight to the site; `-w` as given.
std::vector<std::string> CurlArgs(CoreBench& bench, bool proxied, bool tls, const char* writeOut) {
  const TestSite& site = bench.Site();
  std::vector<std::string> argv = {"curl", "-q", "-sS", "-o", "/dev/null", "-w", writeOut};
  if (proxied) {
    argv.insert(argv.end(),
                {"--noproxy", "", "-x", "http://" + bench.Proxy(), "--cacert", bench.KitRootPem()});
  } else {
    argv.insert(argv.end(),
                {"--cacert", site.CaFile(), "--resolve",
                 std::string(TestSite::kHost) + ":" +
                     std::to_string(tls ? site.HttpsPort() : site.HttpPort()) + ":127.0.0.1"});
  }
  return argv;
}

// arg 0: curl straight to the site, 1: through the core; arg 1: 0 HTTP, 1 HTTPS; arg 2: 0 the
// huge page (31 MiB of HTML, chunked: edited while it streams up to the 30 MiB cap, passed on
// after it), 1 the same bytes as a download (application/octet-stream with its length).
void BM_CoreLargePage(benchmark::State& state) {
  CoreBench& bench = CoreBench::Get();
  if (!bench.Failure().empty()) {
    state.SkipWithError(bench.Failure().c_str());
    return;
  }
  const bool proxied = state.range(0) != 0;
  const bool tls = state.range(1) != 0;
  const TestSite& site = bench.Site();
  std::vector<std::string> argv = CurlArgs(bench, proxied, tls, "%{size_download}");
  const char* path = state.range(2) != 0 ? TestSite::kDownload : TestSite::kHuge;
  argv.push_back(tls ? site.HttpsUrl(path) : site.HttpUrl(path));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    if (veq::bench::Run(argv, bench.Output()) != 0) {
      state.SkipWithError(("curl failed: " + bench.Text()).c_str());
      return;
    }
    bytes += std::stoll(bench.Text());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CoreLargePage)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// How wrk reaches the site: straight; through the core's proxy with an absolute address in the
// request line (the proxy gives each such request a connection of its own, as it closes the
// origin's after one answer); or through a CONNECT tunnel (connections kept, as browsers keep
// theirs to HTTPS sites).
enum WrkRoute { kStraight = 0, kAbsoluteForm = 1, kTunnel = 2 };

struct WrkResult {
  double p50Us = 0;
  double p99Us = 0;
  double requestsPerSecond = 0;
  bool ok = false;
};

WrkResult RunWrk(WrkRoute route, int threads, int connections, int seconds) {
  CoreBench& bench = CoreBench::Get();
  const TestSite& site = bench.Site();
  const std::string script = bench.Folder() + "wrk.lua";
  const std::string authority =
      std::string(TestSite::kHost) + ":" + std::to_string(site.HttpPort());
  veq::test::WriteFile(
      script, "wrk.path = \"" +
                  (route == kAbsoluteForm ? site.HttpUrl(TestSite::kIndex) : TestSite::kIndex) +
                  "\"\nwrk.headers[\"Host\"] = \"" + authority + "\"\n");
  std::unique_ptr<veq::bench::ConnectTunnel> tunnel;
  if (route == kTunnel) {
    tunnel = std::make_unique<veq::bench::ConnectTunnel>(bench.ProxyPort(), authority);
  }
  const std::uint16_t port = route == kStraight       ? site.HttpPort()
                             : route == kAbsoluteForm ? bench.ProxyPort()
                                                      : tunnel->Port();
  const std::string target = "http://127.0.0.1:" + std::to_string(port) + "/";
  WrkResult result;
  if (veq::bench::Run({"wrk", "-t", std::to_string(threads), "-c", std::to_string(connections),
                       "-d", std::to_string(seconds) + "s", "--latency", "-s", script, target},
                      bench.Output()) != 0) {
    return result;
  }
  std::istringstream lines(bench.Text());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first == "50%") result.p50Us = WrkMicroseconds(second);
    if (first == "99%") result.p99Us = WrkMicroseconds(second);
    if (first == "Requests/sec:") result.requestsPerSecond = std::stod(second);
    if (first == "Non-2xx" || first == "Socket") return result;  // errors: no figure
  }
  result.ok = result.requestsPerSecond > 0;
  return result;
}

// One connection, one request at a time for 5 s: the median and 99th percentile of a request;
// arg: the route (straight, absolute form through the core, CONNECT tunnel through the core).
void BM_CoreSmallRequest(benchmark::State& state) {
  if (!CoreBench::Get().Failure().empty()) {
    state.SkipWithError(CoreBench::Get().Failure().c_str());
    return;
  }
  WrkResult result;
  for (auto _ : state) result = RunWrk(static_cast<WrkRoute>(state.range(0)), 1, 1, 5);
  if (!result.ok) state.SkipWithError(("wrk failed: " + CoreBench::Get().Text()).c_str());
  state.counters["p50_us"] = result.p50Us;
  state.counters["p99_us"] = result.p99Us;
}
BENCHMARK(BM_CoreSmallRequest)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond);

// 4 threads, 64 connections for 10 s: requests per second; arg: the route, as above.
void BM_CoreLoad(benchmark::State& state) {
  if (!CoreBench::Get().Failure().empty()) {
    state.SkipWithError(CoreBench::Get().Failure().c_str());
    return;
  }
  WrkResult result;
  for (auto _ : state) result = RunWrk(static_cast<WrkRoute>(state.range(0)), 4, 64, 10);
  if (!result.ok) state.SkipWithError(("wrk failed: " + CoreBench::Get().Text()).c_str());
  state.counters["req_per_s"] = result.requestsPerSecond;
  state.counters["p50_us"] = result.p50Us;
  state.counters["p99_us"] = result.p99Us;
}
BENCHMARK(BM_CoreLoad)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond);

// h2load, 20,000 GETs of the index page over 10 connections with up to 10 streams each, against
// nghttpd; arg 0 straight, 1 through a CONNECT tunnel and the core.
void BM_CoreHttp2Load(benchmark::State& state) {
  CoreBench& bench = CoreBench::Get();
  if (!bench.Failure().empty()) {
    state.SkipWithError(bench.Failure().c_str());
    return;
  }
  const TestSite& site = bench.Site();
  std::unique_ptr<veq::bench::ConnectTunnel> tunnel;
  if (state.range(0) != 0) {
    tunnel = std::make_unique<veq::bench::ConnectTunnel>(
        bench.ProxyPort(), std::string(TestSite::kHost) + ":" + std::to_string(site.Http2Port()));
  }
  const std::uint16_t target = tunnel ? tunnel->Port() : site.Http2Port();
  for (auto _ : state) {
    if (veq::bench::Run(
            {"h2load", "-n", "20000", "-c", "10", "-m", "10",
             "--connect-to=127.0.0.1:" + std::to_string(target), site.Http2Url(TestSite::kIndex)},
            bench.Output()) != 0) {
      state.SkipWithError(("h2load failed: " + bench.Text()).c_str());
      return;
    }
  }
  const veq::bench::H2loadSummary summary = veq::bench::ReadH2loadSummary(bench.Text());
  if (!summary.failedRequests.empty()) {
    state.SkipWithError(("requests failed: " + summary.failedRequests).c_str());
  }
  state.counters["req_per_s"] = summary.requestsPerSecond;
  state.counters["mean_us"] = summary.meanMicroseconds;
}
BENCHMARK(BM_CoreHttp2Load)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A new program's first request: curl fetches the index page on a connection of its own, one
// process per iteration; arg 0: straight or through the core, arg 1: HTTP or HTTPS. `curl_ms` is
// the median of curl's own time from the start of its connection to the end of the answer (the
// process's start left out), `handshake_ms` the median to the end of its TLS handshake. The
// added time of a new connection is the difference to straight. An untimed first fetch makes
// the host's leaf certificate before the timed ones.
void BM_CoreNewConnection(benchmark::State& state) {
  CoreBench& bench = CoreBench::Get();
  if (!bench.Failure().empty()) {
    state.SkipWithError(bench.Failure().c_str());
    return;
  }
  const bool proxied = state.range(0) != 0;
  const bool tls = state.range(1) != 0;
  const TestSite& site = bench.Site();
  std::vector<std::string> argv = CurlArgs(bench, proxied, tls, "%{time_total} %{time_appconnect}");
  argv.push_back(tls ? site.HttpsUrl(TestSite::kIndex) : site.HttpUrl(TestSite::kIndex));
  if (veq::bench::Run(argv, bench.Output()) != 0) {
    state.SkipWithError(("curl failed: " + bench.Text()).c_str());
    return;
  }
  std::vector<double> totals;
  std::vector<double> handshakes;
  for (auto _ : state) {
    if (veq::bench::Run(argv, bench.Output()) != 0) {
      state.SkipWithError(("curl failed: " + bench.Text()).c_str());
      return;
    }
    std::istringstream times(bench.Text());
    double seconds = 0;
    double appConnect = 0;
    times >> seconds >> appConnect;
    totals.push_back(seconds * 1000);
    handshakes.push_back(appConnect * 1000);
  }
  const auto median = [](std::vector<double>& values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  };
  state.counters["curl_ms"] = median(totals);
  state.counters["handshake_ms"] = median(handshakes);
}
BENCHMARK(BM_CoreNewConnection)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
