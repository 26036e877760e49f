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
//
// The hostile shapes: pages whose first piece holds about a MiB the editor cannot decide on (an
// unended attribute, a gzip-coded head that comes in one read, a template never closed, a
// comment, a UTF-16 head), then more of the same slowly; the last shape is an ordinary page sent
// the same way. BM_HostilePageHeld edits one page of a
// shape in process, in the pieces the kit hands over (kit::kDecodeStep, decoded as the kit
// decodes), and reports the most it held back and the most its share of the held HTML budget
// counted. BM_CoreHostileFlood sends kFloodLoads loads of a shape by one program of one user
// (h2load, as root) through the core, and times five fetches of the victim's page by curl as
// another user (nobody) beside it; the last two are the victim alone and beside busy processors.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/core_fetch.h"
#include "bench/cpu_group.h"
#include "bench/html_filter_setup.h"
#include "bench/proxy_bench_tools.h"
#include "http/html/held_html_budget.h"
#include "http/html/stream_html_editor.h"
#include "kit/objects/content_decoding.h"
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

// The victim's site, at another host name: a page whose head runs 300 KiB, 1 MiB in all. A
// program of its own, forked as the first benchmark that needs it starts, that answers one
// connection after another without a thread or an allocation: a site across the network is not
// slowed by the flood's thousands of site and tunnel threads in this process (a thread made here
// for each connection waited up to a second to run under a flood).
class TVictimSite {
 public:
  TVictimSite() : listener_(veq::bench::Listen(SOMAXCONN, port_)) {
    std::string page = "<!DOCTYPE html><html><head><title>news</title>\n";
    while (page.size() < (300 << 10)) page += "<meta name=\"keywords\" content=\"news, today\">\n";
    page += "</head><body>\n";
    while (page.size() < (1 << 20)) page += "<p>a paragraph of the news of the day</p>\n";
    page += "</body></html>\n";
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
        std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Nothing of the bench's but its listener: the core's pipes close when the bench lets go.
      if (listener_ > 3) ::close_range(3, static_cast<unsigned>(listener_) - 1, 0);
      ::close_range(static_cast<unsigned>(listener_) + 1, ~0U, 0);
      Serve(answer);
      ::_exit(0);
    }
  }
  ~TVictimSite() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(listener_);
  }
  TVictimSite(const TVictimSite&) = delete;
  TVictimSite& operator=(const TVictimSite&) = delete;

  std::string Url(const std::string& path) const {
    return "http://" + std::string(veq::test::TestSite::kHost) + ":" + std::to_string(port_) + path;
  }

 private:
  // Each connection: its request head read, the answer sent, the connection closed.
  void Serve(const std::string& answer) const {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      char head[16 << 10];
      std::size_t length = 0;
      while (length < sizeof head && ::memmem(head, length, "\r\n\r\n", 4) == nullptr) {
        const ssize_t n = ::recv(fd, head + length, sizeof head - length, 0);
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
      }
      for (std::size_t sent = 0; sent < answer.size();) {
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
  }

  std::uint16_t port_ = 0;
  int listener_;
  pid_t pid_ = -1;
};

// curl's arguments for the victim's page through the core, at another host than the flood's
// (the kit resolves both to the origins).
std::vector<std::string> VictimCurl(const veq::bench::TListedCore& core,
                                    const TVictimSite& victimSite) {
  std::string url = victimSite.Url("/news.html");
  url.insert(7 + std::string(veq::test::TestSite::kHost).size(), ".");
  return veq::bench::CurlThroughCore(
      core, url, {"Accept: text/html", "Sec-Fetch-Dest: document", "Sec-Fetch-Mode: navigate"}, "0",
      "%{size_download} %{time_connect} %{time_starttransfer} %{time_total}");
}

// The victim's fetches: curl's own times to the connection made, to the first byte of the answer
// and to its end (the page's time as its program sees it), and each run's time from the fork (the
// bench process, with the flood's thousands of threads, is slow to fork under a flood).
struct TVictimTimes {
  std::vector<double> whole;
  std::vector<double> connected;
  std::vector<double> firstByte;
  std::vector<double> run;
};

// Five fetches of the victim's page one after the other, their times added to `times`; false, and
// the benchmark skipped, when one did not come whole.
bool FetchVictim(benchmark::State& state, const veq::bench::TListedCore& core,
                 const std::vector<std::string>& curl, TVictimTimes& times) {
  for (int fetch = 0; fetch < 5; ++fetch) {
    const auto start = std::chrono::steady_clock::now();
    const int status = veq::bench::Run(curl, core.Folder() + "victim.out");
    times.run.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::istringstream out(veq::test::ReadFile(core.Folder() + "victim.out"));
    double size = 0;
    double connected = 0;
    double firstByte = 0;
    double whole = 0;
    out >> size >> connected >> firstByte >> whole;
    if (status != 0 || size < 1e6) {
      state.SkipWithError("the victim's page did not come whole");
      return false;
    }
    times.whole.push_back(whole);
    times.connected.push_back(connected);
    times.firstByte.push_back(firstByte);
  }
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void ReportVictim(benchmark::State& state, const TVictimTimes& times) {
  state.counters["victim_median_s"] = Median(times.whole);
  state.counters["victim_slowest_s"] = *std::max_element(times.whole.begin(), times.whole.end());
  state.counters["victim_connect_s"] = Median(times.connected);
  state.counters["victim_first_byte_s"] = Median(times.firstByte);
  state.counters["victim_run_s"] = Median(times.run);
}

// arg: the flood's loads (0: none). Five fetches of the victim's page one after the other,
// started 3 s into the flood; their median and slowest time.
void BM_CoreVictimBesideFlood(benchmark::State& state) {
  veq::bench::RaiseOpenFileLimit();
  veq::bench::TListedCore* core = veq::bench::StartedCore(state);
  if (core == nullptr) return;
  static veq::bench::TLoopbackOrigin floodSite(SendSlowUnendedPage);
  static TVictimSite victimSite;
  const int loads = static_cast<int>(state.range(0));
  const std::string floodUrl = floodSite.Url(kUnendedPagePath);
  const veq::bench::ConnectTunnel tunnel(ProxyPort(*core),
                                         floodUrl.substr(7, floodUrl.find('/', 7) - 7));
  const std::vector<std::string> curl = VictimCurl(*core, victimSite);
  TVictimTimes victim;
  for (auto _ : state) {
    std::jthread flood;
    if (loads > 0) {
      flood = std::jthread([&] {
        veq::bench::Run(H2load(floodUrl, tunnel, loads, 0), core->Folder() + "flood.out");
      });
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    if (!FetchVictim(state, *core, curl, victim)) return;
  }
  ReportVictim(state, victim);
}
BENCHMARK(BM_CoreVictimBesideFlood)
    ->Arg(0)
    ->Arg(1000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The hostile shapes. Each page is its start and `line` up to kHostileFirst, sent in one piece;
// then kTailPieces pieces of `line` every kTailEvery; then `end` (none: the markup never ends).
enum class TShapeForm { Plain, Gzip, Utf16, GzipNoise };
struct THostileShape {
  const char* start;
  const char* line;
  const char* end;
  TShapeForm form;
};
constexpr THostileShape kHostileShapes[] = {
    {"<!DOCTYPE html><html><head><title>t</title></head><body><div title=\"", kUnendedLine, "",
     TShapeForm::Plain},
    {"<!DOCTYPE html><html><head><title>t</title>\n",
     "<meta name=\"keywords\" content=\"news, today\">\n",
     "</head><body><p>story</p></body></html>\n", TShapeForm::Gzip},
    {"<!DOCTYPE html><html><head><title>t</title><template>",
     "<p>inside a template that never closes</p>\n", "", TShapeForm::Plain},
    {"<!DOCTYPE html><html><head><title>t</title></head><body><!--",
     "a> of a comment that runs on\n", "--><p>story</p></body></html>\n", TShapeForm::Plain},
    {"<!DOCTYPE html><html><head><title>t</title>\n",
     "<meta name=\"keywords\" content=\"news, today\">\n",
     "</head><body><p>story</p></body></html>\n", TShapeForm::Utf16},
    // Not hostile: an ordinary page sent the same way, what a load costs whatever its markup.
    {"<!DOCTYPE html><html><head><title>t</title></head><body>",
     "<p>a paragraph of the news of the day</p>\n", "</body></html>\n", TShapeForm::Plain},
    // The gzip head again, each line's content random: it codes to three quarters of its size,
    // most of a megabyte of coded bytes in the first piece.
    {"<!DOCTYPE html><html><head><title>t</title>\n", "<meta name=\"keywords\" content=\"",
     "</head><body><p>story</p></body></html>\n", TShapeForm::GzipNoise},
};
constexpr int kShapeCount = static_cast<int>(std::size(kHostileShapes));
constexpr std::size_t kHostileFirst = 1000 << 10;
constexpr std::size_t kTailPiece = 4 << 10;
constexpr int kTailPieces = 40;
constexpr auto kTailEvery = std::chrono::milliseconds(200);
constexpr int kFloodLoads = 2400;

// The page's pieces as its site sends them, without the response's head.
std::vector<std::string> HostileBody(const THostileShape& shape) {
  std::uint32_t noise = 1;
  // A line of the shape; for noise, with 48 random letters and its end.
  const auto line = [&] {
    std::string text = shape.line;
    if (shape.form != TShapeForm::GzipNoise) return text;
    for (int i = 0; i < 48; ++i) {
      noise = noise * 1103515245 + 12345;
      text += static_cast<char>('A' + (noise >> 16) % 58);
    }
    return text + "\">\n";
  };
  std::vector<std::string> pieces(1, shape.start);
  while (pieces[0].size() < kHostileFirst) pieces[0] += line();
  std::string tail;
  while (tail.size() < kTailPiece) tail += line();
  pieces.insert(pieces.end(), kTailPieces, tail);
  pieces.emplace_back(shape.end);
  if (shape.form == TShapeForm::Utf16) {
    for (std::string& piece : pieces) {
      std::string wide;
      for (const char c : piece) wide += {c, '\0'};
      piece = std::move(wide);
    }
    pieces[0].insert(0, "\xFF\xFE");
  } else if (shape.form == TShapeForm::Gzip || shape.form == TShapeForm::GzipNoise) {
    // One gzip stream, each piece flushed: the first decodes whole from what came first.
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflate failed");
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::string coded(deflateBound(&z, pieces[i].size()) + 64, '\0');
      z.next_in = reinterpret_cast<Bytef*>(pieces[i].data());
      z.avail_in = static_cast<uInt>(pieces[i].size());
      z.next_out = reinterpret_cast<Bytef*>(coded.data());
      z.avail_out = static_cast<uInt>(coded.size());
      deflate(&z, i + 1 == pieces.size() ? Z_FINISH : Z_SYNC_FLUSH);
      coded.resize(coded.size() - z.avail_out);
      pieces[i] = std::move(coded);
    }
    deflateEnd(&z);
  }
  return pieces;
}

std::string HostileHead(const THostileShape& shape) {
  return std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=") +
         (shape.form == TShapeForm::Utf16 ? "utf-16" : "utf-8") + "\r\n" +
         (shape.form == TShapeForm::Gzip || shape.form == TShapeForm::GzipNoise
              ? "Content-Encoding: gzip\r\n"
              : "") +
         "Connection: close\r\n\r\n";
}

// arg: the shape. One page edited as the core edits it, in the pieces the kit hands over.
void BM_HostilePageHeld(benchmark::State& state) {
  using namespace veq;
  const THostileShape& shape = kHostileShapes[state.range(0)];
  const std::vector<std::string> body = HostileBody(shape);
  bench::TBenchFilterHost host;
  THeldHtmlBudget budget(THeldHtmlBudget::kUserLimit);
  THeldHtmlBudget* const previous = THeldHtmlBudget::ReplaceProcess(&budget);
  std::int64_t held = 0;
  std::int64_t counted = 0;
  std::size_t largest = 0;
  for (auto _ : state) {
    TStreamHtmlEditor editor(std::shared_ptr<THtmlFilter>(bench::MakeFilter(host)), nullptr, {}, 0,
                             shape.form == TShapeForm::Utf16 ? "utf-16" : "utf-8");
    const auto feed = [&](std::string_view part) {
      bool bypass = false;
      std::string edited;
      editor.ProcessChunk(part, bypass, edited);
      largest = std::max(largest, part.size());
      held = std::max<std::int64_t>(held, editor.HeldLength());
      counted = std::max(counted, budget.Held());
    };
    const std::unique_ptr<kit::TContentDecoder> decoder =
        shape.form == TShapeForm::Gzip || shape.form == TShapeForm::GzipNoise
            ? kit::TContentDecoder::For("gzip")
            : nullptr;
    for (const std::string& piece : body) {
      if (decoder == nullptr) {
        for (std::size_t at = 0; at < piece.size(); at += kit::kDecodeStep) {
          feed(std::string_view(piece).substr(at, kit::kDecodeStep));
        }
        continue;
      }
      decoder->Feed(piece);
      for (std::string step; decoder->Decode(step, kit::kDecodeStep) && !step.empty();
           step.clear()) {
        feed(step);
      }
    }
    std::string edited;
    editor.Finish({}, edited);
  }
  THeldHtmlBudget::ReplaceProcess(previous);
  state.counters["held_max_KiB"] = static_cast<double>(held) / 1024;
  state.counters["counted_max_KiB"] = static_cast<double>(counted) / 1024;
  state.counters["largest_part_KiB"] = static_cast<double>(largest) / 1024;
}
BENCHMARK(BM_HostilePageHeld)->DenseRange(0, kShapeCount - 1)->Iterations(1);

// The victim beside no flood, only every processor kept busy by threads in the site's group: what
// the machine alone takes from its time, that weight's share of the processors given away.
constexpr int kBusyProcessors = kShapeCount + 1;

// args: the shape, kShapeCount for the victim alone, or kBusyProcessors; the flood's site's
// weight against the core's 1024. The victim's five fetches start 3 s into the flood, which lasts
// its pieces' 8 s at least; the peak is the whole flood's.
void BM_CoreHostileFlood(benchmark::State& state) {
  veq::bench::RaiseOpenFileLimit();
  veq::bench::TListedCore* core = veq::bench::StartedCore(state);
  if (core == nullptr) return;
  static TVictimSite victimSite;
  const bool flooding = state.range(0) < kShapeCount;
  // Weighed apart from the core, as on a real machine: the flood's client and its tunnel are
  // the hostile user's programs, as heavy as the service; its site is across the network, and
  // what it costs here (its threads, and the core's side of loopback done in its sends) is the
  // bench's own.
  const veq::bench::TCpuGroup clientGroup("client", 1024);
  const veq::bench::TCpuGroup siteGroup("site", static_cast<int>(state.range(1)));
  std::unique_ptr<veq::bench::TLoopbackOrigin> floodSite;
  std::unique_ptr<veq::bench::ConnectTunnel> tunnel;
  std::string floodUrl;
  std::vector<std::jthread> busy;
  if (state.range(0) == kBusyProcessors) {
    const veq::bench::TCpuGroup::TInside inside(siteGroup);
    for (unsigned i = 0; i < std::thread::hardware_concurrency(); ++i) {
      busy.emplace_back([](const std::stop_token& stop) {
        for (std::uint64_t spin = 0; !stop.stop_requested(); ++spin) benchmark::DoNotOptimize(spin);
      });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (flooding) {
    const THostileShape& shape = kHostileShapes[state.range(0)];
    std::vector<std::string> pieces = HostileBody(shape);
    pieces[0].insert(0, HostileHead(shape));
    {
      const veq::bench::TCpuGroup::TInside inside(siteGroup);
      floodSite = std::make_unique<veq::bench::TLoopbackOrigin>([pieces](int fd) {
        // A site across the network keeps its unsent bytes on its own machine, not in this
        // kernel's socket memory.
        const int sendBuffer = 64 << 10;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        veq::bench::SendAll(fd, pieces[0]);
        for (std::size_t i = 1; i < pieces.size(); ++i) {
          std::this_thread::sleep_for(kTailEvery);
          if (!pieces[i].empty()) veq::bench::SendAll(fd, pieces[i]);
        }
      });
    }
    floodUrl = floodSite->Url("/hostile.html");
    const veq::bench::TCpuGroup::TInside inside(clientGroup);
    tunnel = std::make_unique<veq::bench::ConnectTunnel>(
        ProxyPort(*core), floodUrl.substr(7, floodUrl.find('/', 7) - 7));
  }
  // Another user's program.
  std::vector<std::string> curl = VictimCurl(*core, victimSite);
  curl.insert(curl.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  veq::bench::TCorePeak peak(core->ProcessId());
  TVictimTimes victim;
  for (auto _ : state) {
    if (!peak.Start(state)) return;
    std::jthread flood;
    if (flooding) {
      const veq::bench::TCpuGroup::TInside inside(clientGroup);
      flood = std::jthread([&] {
        veq::bench::Run(H2load(floodUrl, *tunnel, kFloodLoads, 0), core->Folder() + "flood.out");
      });
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    if (!FetchVictim(state, *core, curl, victim)) return;
    if (flood.joinable()) flood.join();
    peak.Stop();
  }
  peak.Report(state);
  state.counters["flood_grouped"] = clientGroup.Made() && siteGroup.Made() ? 1 : 0;
  if (flooding) {
    const veq::bench::H2loadSummary summary =
        veq::bench::ReadH2loadSummary(veq::test::ReadFile(core->Folder() + "flood.out"));
    state.counters["whole"] = summary.succeeded;
    state.counters["ended"] = summary.total - summary.succeeded;
  }
  ReportVictim(state, victim);
}
BENCHMARK(BM_CoreHostileFlood)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kBusyProcessors, 1), {128, 1024}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
