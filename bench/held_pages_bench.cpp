// Many pages at once whose markup never ends, through the whole core, and what they cost the
// pages of others. h2load opens its connections through a CONNECT tunnel and the core's
// explicit proxy: BM_CoreHeldHttp2Pages `<connections>` connections of 100 streams each to the
// test site's nghttpd, BM_CoreHeldHttp1Pages `<loads>` HTTP/1.1 connections of one load each to a
// loopback origin; every answer is a started page of 4 MiB whose attribute value never ends, so
// that each streamed edit holds up to its bound before it gives the tag up. The core's peak
// resident memory above what it held just before is reported, with the time, the answers that
// came whole and those the core ended (a page paused past its wait limit). BM_CoreVictimBesideFlood
// times a page of another host, with a head of 300 KiB, fetched by curl beside `<loads>` loads of
// pages whose site sends slowly and never ends their attribute, and beside none. The core is the
// benchmarks' one (listed_core.h).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench/core_fetch.h"
#include "bench/proxy_bench_tools.h"
#include "tests/support/file_io.h"

namespace {

constexpr const char* kUnendedPagePath = "/unended.html";
constexpr std::size_t kUnendedPageBytes = 4 << 20;
constexpr int kStreamsAtOnce = 100;
constexpr const char* kUnendedStart =
    "<!DOCTYPE html><html><head><title>t</title></head><body><div title=\"";
constexpr const char* kUnendedLine = "a> of a value that never ends\n";

std::string UnendedPage() {
  std::string page = kUnendedStart;
  while (page.size() < kUnendedPageBytes) page += kUnendedLine;
  return page;
}

// Into nghttpd's folder, which it reads at each request.
void WriteUnendedPage(const veq::bench::TListedCore& core) {
  veq::test::WriteFile(core.Folder() + "nghttpd/htdocs" + kUnendedPagePath, UnendedPage());
}

std::uint16_t ProxyPort(const veq::bench::TListedCore& core) {
  const std::string& proxy = core.Proxy();
  return static_cast<std::uint16_t>(std::stoi(proxy.substr(proxy.rfind(':') + 1)));
}

// h2load's arguments for `loads` navigations of `url` at once through `tunnel`; `streams` at once
// on each of `connections`, HTTP/1.1 when `streams` is 0.
std::vector<std::string> H2load(const std::string& url, const veq::bench::ConnectTunnel& tunnel,
                                int connections, int streams) {
  std::vector<std::string> argv = {"h2load",
                                   "-n",
                                   std::to_string(connections * std::max(streams, 1)),
                                   "-c",
                                   std::to_string(connections),
                                   "-H",
                                   "accept: text/html",
                                   "-H",
                                   "sec-fetch-dest: document",
                                   "-H",
                                   "sec-fetch-mode: navigate",
                                   "--connect-to=127.0.0.1:" + std::to_string(tunnel.Port())};
  if (streams == 0) {
    argv.push_back("--h1");
  } else {
    argv.insert(argv.end(), {"-m", std::to_string(streams)});
  }
  argv.push_back(url);
  return argv;
}

// Runs h2load once under the core's peak and reports it, with the answers whole and ended.
void RunHeld(benchmark::State& state, veq::bench::TListedCore& core,
             const std::vector<std::string>& argv) {
  const std::string output = core.Folder() + "h2load.out";
  veq::bench::TCorePeak peak(core.ProcessId());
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
  state.counters["whole"] = summary.succeeded;
  state.counters["ended"] = summary.total - summary.succeeded;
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
  const veq::bench::ConnectTunnel tunnel(
      ProxyPort(*core),
      std::string(veq::test::TestSite::kHost) + ":" + std::to_string(site.Http2Port()));
  RunHeld(state, *core,
          H2load(site.Http2Url(kUnendedPagePath), tunnel, static_cast<int>(state.range(0)),
                 kStreamsAtOnce));
}
BENCHMARK(BM_CoreHeldHttp2Pages)
    ->Arg(1)
    ->Arg(4)
    ->Arg(10)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// What a loopback origin answers each connection with: the page of 4 MiB, then the end.
void SendUnendedPage(int fd) {
  static const std::string page = UnendedPage();
  veq::bench::SendAll(fd,
                      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                      "Content-Length: " +
                          std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
}

// arg: loads at once, each on a connection of its own.
void BM_CoreHeldHttp1Pages(benchmark::State& state) {
  veq::bench::RaiseOpenFileLimit();
  veq::bench::TListedCore* core = veq::bench::StartedCore(state);
  if (core == nullptr) return;
  static veq::bench::TLoopbackOrigin origin(SendUnendedPage);
  const std::string url = origin.Url(kUnendedPagePath);
  const std::string target = url.substr(7, url.find('/', 7) - 7);
  const veq::bench::ConnectTunnel tunnel(ProxyPort(*core), target);
  RunHeld(state, *core, H2load(url, tunnel, static_cast<int>(state.range(0)), 0));
}
BENCHMARK(BM_CoreHeldHttp1Pages)->Arg(1300)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The flood's site: a started page whose attribute never ends, sent 16 KiB every 20 ms up to
// 2 MiB.
void SendSlowUnendedPage(int fd) {
  constexpr std::size_t kBytes = 2 << 20;
  std::string piece;
  while (piece.size() < (16 << 10)) piece += kUnendedLine;
  veq::bench::SendAll(fd,
                      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                      "Connection: close\r\n\r\n" +
                          std::string(kUnendedStart));
  for (std::size_t sent = 0; sent < kBytes; sent += piece.size()) {
    veq::bench::SendAll(fd, piece);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The victim's site, at another host name: a page whose head runs 300 KiB, 1 MiB in all.
void SendVictimPage(int fd) {
  static const std::string page = [] {
    std::string text = "<!DOCTYPE html><html><head><title>news</title>\n";
    while (text.size() < (300 << 10)) text += "<meta name=\"keywords\" content=\"news, today\">\n";
    text += "</head><body>\n";
    while (text.size() < (1 << 20)) text += "<p>a paragraph of the news of the day</p>\n";
    return text + "</body></html>\n";
  }();
  veq::bench::SendAll(fd,
                      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                      "Content-Length: " +
                          std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
}

// arg: the flood's loads (0: none). Five fetches of the victim's page one after the other,
// started 3 s into the flood; their median and slowest time.
void BM_CoreVictimBesideFlood(benchmark::State& state) {
  veq::bench::RaiseOpenFileLimit();
  veq::bench::TListedCore* core = veq::bench::StartedCore(state);
  if (core == nullptr) return;
  static veq::bench::TLoopbackOrigin floodSite(SendSlowUnendedPage);
  static veq::bench::TLoopbackOrigin victimSite(SendVictimPage);
  const int loads = static_cast<int>(state.range(0));
  const std::string floodUrl = floodSite.Url(kUnendedPagePath);
  const veq::bench::ConnectTunnel tunnel(ProxyPort(*core),
                                         floodUrl.substr(7, floodUrl.find('/', 7) - 7));
  std::string victimUrl = victimSite.Url("/news.html");
  // Another host than the flood's to the page's edit (the kit resolves both to the origins).
  victimUrl.insert(7 + std::string(veq::test::TestSite::kHost).size(), ".");
  const std::vector<std::string> curl = veq::bench::CurlThroughCore(
      *core, victimUrl,
      {"Accept: text/html", "Sec-Fetch-Dest: document", "Sec-Fetch-Mode: navigate"});
  std::vector<double> seconds;
  for (auto _ : state) {
    std::jthread flood;
    if (loads > 0) {
      flood = std::jthread([&] {
        veq::bench::Run(H2load(floodUrl, tunnel, loads, 0), core->Folder() + "flood.out");
      });
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    for (int fetch = 0; fetch < 5; ++fetch) {
      const auto start = std::chrono::steady_clock::now();
      const int status = veq::bench::Run(curl, core->Folder() + "victim.out");
      seconds.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (status != 0 || std::stod(veq::test::ReadFile(core->Folder() + "victim.out")) < 1e6) {
        state.SkipWithError("the victim's page did not come whole");
        return;
      }
    }
  }
  std::sort(seconds.begin(), seconds.end());
  state.counters["victim_median_s"] = seconds[seconds.size() / 2];
  state.counters["victim_slowest_s"] = seconds.back();
}
BENCHMARK(BM_CoreVictimBesideFlood)
    ->Arg(0)
    ->Arg(1000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
