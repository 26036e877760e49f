// One exchange through the filter adapter: a browser's HTTP/1.1 request and its response, each
// a kit object in memory handed to DataAvailable as the kit's callback does, made into a message,
// paired in a transaction with its filter context, raised to the handlers and posted. First with
// handlers that allow everything, then with the core's own handlers over the tests' core
// services and a small page, as the test site serves its index. The kit table is the linked kit
// with the post, the filter attachment and the process lookup answered in place. Every exchange
// also counts the C++ heap allocations it makes ("allocs" per exchange: operator new only; what
// C libraries take with malloc themselves, zlib's and OpenSSL's, is not counted).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "core/adapters/filter_adapter.h"
#include "http/filtering/filter_events.h"
#include "kit/kit_table.h"
#include "kit/linked/linked_kit.h"
#include "tests/http/filtering/fake_core_services.h"

namespace {
std::atomic<std::uint64_t> gAllocations{0};
}  // namespace

// Every operator new of the program is counted (C libraries' own malloc calls are not); the
// exchanges read the count around their calls.
// Kept out of line: the compiler would otherwise see free() take what operator new gave.
[[gnu::noinline]] void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

constexpr std::string_view kRequestLine = "GET /assets/js/app.min.js?v=4182 HTTP/1.1\r\n";
constexpr std::string_view kRequestHeaders =
    "Host: www.example-news.test\r\n"
    "Connection: keep-alive\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36\r\n"
    "Accept: */*\r\n"
    "Sec-Fetch-Site: same-origin\r\n"
    "Sec-Fetch-Mode: no-cors\r\n"
    "Sec-Fetch-Dest: script\r\n"
    "Referer: https://www.example-news.test/world/2026/12/13/story.html\r\n"
    "Accept-Encoding: gzip, deflate, br, zstd\r\n"
    "Accept-Language: en-GB,en;q=0.9,de;q=0.8\r\n"
    "Cookie: session=6f1c2a9e4b7d; consent=granted; theme=dark\r\n"
    "\r\n";
constexpr std::string_view kResponseLine = "HTTP/1.1 200 OK\r\n";
constexpr std::string_view kResponseHeaders =
    "Date: Sun, 13 Dec 2026 23:30:00 GMT\r\n"
    "Content-Type: application/javascript; charset=utf-8\r\n"
    "Content-Length: 64\r\n"
    "Connection: keep-alive\r\n"
    "Cache-Control: max-age=600\r\n"
    "ETag: \"5f3a-1b2c3d4e\"\r\n"
    "\r\n";
constexpr std::string_view kResponseBody =
    "(function(){var a=document.title;console.log('app',a);})();\n\n\n\n";

bool PostInPlace(ENDPOINT_ID, PFObject*) { return true; }
bool AddFilterInPlace(ENDPOINT_ID, std::int32_t, std::uint32_t, std::int32_t, std::int32_t) {
  return true;
}
bool NoProcessName(std::uint32_t, char16_t*, std::uint32_t) { return false; }

PFObject* MakeObject(int type, std::string_view status, std::string_view headers,
                     std::string_view body) {
  PFObject* object = PFObject_create(type, PF_HTTP_STREAM_COUNT);
  const std::string_view streams[] = {status, headers, body};
  for (int i = 0; i < PF_HTTP_STREAM_COUNT; ++i) {
    PFStream* stream = PFObject_getStream(object, i);
    PFStream_write(stream, streams[i].data(), static_cast<std::uint32_t>(streams[i].size()));
  }
  return object;
}

// The linked kit with its calls out answered in place, and an adapter on one connection.
class AdapterBench {
 public:
  static constexpr ENDPOINT_ID kId = 7;

  AdapterBench() {
    veq::BindLinkedKit();
    veq::TKitFunctions functions = veq::TKitTable::Functions();
    functions.pfc_postObject = &PostInPlace;
    functions.pfc_addFilter = &AddFilterInPlace;
    functions.nf_getProcessNameW = &NoProcessName;
    veq::TKitTable::BindNetFilter(functions);
    veq::TKitTable::BindNetwork(functions);
    NF_TCP_CONN_INFO info{};
    info.ip_family = NF_AF_INET;
    adapter.TcpConnected(info, kId);
  }
  ~AdapterBench() { veq::BindLinkedKit(); }

  // One request and its response through the adapter; the allocations they made.
  std::uint64_t Exchange(PFObject* request, PFObject* response) {
    const std::uint64_t before = gAllocations.load(std::memory_order_relaxed);
    benchmark::DoNotOptimize(adapter.DataAvailable(request, kId));
    benchmark::DoNotOptimize(adapter.DataAvailable(response, kId));
    return gAllocations.load(std::memory_order_relaxed) - before;
  }

  veq::TNFSDKFilterAdapter adapter;
};

void BM_AllowedExchange(benchmark::State& state) {
  AdapterBench bench;
  const auto allow = [](veq::TNFSDKFilterAdapter&, const veq::IHttpTransactionPtr&,
                        veq::TFilterDecision&, veq::IBlockResponsePtr&,
                        const veq::IFilterContextPtr&, bool) {};
  bench.adapter.SetOnFilterRequest(allow);
  bench.adapter.SetOnFilterResponse(allow);

  PFObject* request = MakeObject(PF_OBJECT_HTTP_REQUEST, kRequestLine, kRequestHeaders, "");
  PFObject* response =
      MakeObject(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, kResponseBody);
  std::uint64_t allocations = 0;
  for (auto _ : state) allocations += bench.Exchange(request, response);
  if (bench.adapter.TransactionCount() != 0) state.SkipWithError("a transaction was left open");
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  PFObject_release(request);
  PFObject_release(response);
}
BENCHMARK(BM_AllowedExchange);

constexpr std::string_view kPageRequestLine = "GET /index.html HTTP/1.1\r\n";
constexpr std::string_view kPageRequestHeaders =
    "Host: site.test:8080\r\n"
    "Connection: keep-alive\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Accept-Language: en-US,en;q=0.5\r\n"
    "Accept-Encoding: gzip, deflate, br\r\n"
    "Sec-Fetch-Dest: document\r\n"
    "Sec-Fetch-Mode: navigate\r\n"
    "Sec-Fetch-Site: none\r\n"
    "\r\n";
constexpr std::string_view kPageResponseHeaders =
    "Content-Type: text/html\r\n"
    "Content-Length: 475\r\n"
    "X-EXHDR-REQUEST: GET /index.html HTTP/1.1\r\n"
    "X-EXHDR-REQUEST-HOST: site.test:8080\r\n"
    "\r\n";
constexpr std::string_view kPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>waiting</title></head>\n<body>\n"
    "<div class=\"banner\">Advertisement</div>\n<p>Test site content.</p>\n"
    "<script src=\"/ads/x.js\"></script>\n<script>\n(function () {\n  var tries = 0;\n"
    "  function report() {\n"
    "    var display = getComputedStyle(document.querySelector('.banner')).display;\n"
    "    document.title = display;\n"
    "    if (display !== 'none' && ++tries < 200) setTimeout(report, 25);\n  }\n"
    "  report();\n})();\n</script>\n</body></html>\n";

// The small page through the core's handlers; arg 0: an engine without rules, 1: EasyList and
// EasyPrivacy. Fresh objects every exchange, made outside the timing: the page gets edited.
void BM_PageExchange(benchmark::State& state) {
  veq::test::FakeCoreServices core;
  if (state.range(0) == 0) {
    core.LoadRules("");
  } else {
    core.LoadFilters({{1, std::string(VEQ_BENCH_LIST_DIR) + "/easylist.txt", true},
                      {2, std::string(VEQ_BENCH_LIST_DIR) + "/easyprivacy.txt", true}});
  }
  AdapterBench bench;
  bench.adapter.SetOnFilterRequest(
      [&core](veq::TNFSDKFilterAdapter&, const veq::IHttpTransactionPtr& transaction,
              veq::TFilterDecision& decision, veq::IBlockResponsePtr& block,
              const veq::IFilterContextPtr& context, bool partial) {
        veq::FilterRequestEvent(core, transaction, decision, block, context, partial);
      });
  bench.adapter.SetOnFilterResponse(
      [&core](veq::TNFSDKFilterAdapter&, const veq::IHttpTransactionPtr& transaction,
              veq::TFilterDecision& decision, veq::IBlockResponsePtr& block,
              const veq::IFilterContextPtr& context, bool partial) {
        veq::FilterResponseEvent(core, transaction, decision, block, context, partial);
      });
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PFObject* request =
        MakeObject(PF_OBJECT_HTTP_REQUEST, kPageRequestLine, kPageRequestHeaders, "");
    PFObject* response =
        MakeObject(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kPageResponseHeaders, kPage);
    state.ResumeTiming();
    allocations += bench.Exchange(request, response);
    state.PauseTiming();
    PFObject_release(request);
    PFObject_release(response);
    state.ResumeTiming();
  }
  if (bench.adapter.TransactionCount() != 0) state.SkipWithError("a transaction was left open");
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PageExchange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
