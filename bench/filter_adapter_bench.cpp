// One exchange through the filter adapter with handlers that allow everything: a browser's
// HTTP/1.1 request and the page's response, each a kit object in memory handed to DataAvailable
// as the kit's callback does, made into a message, paired in a transaction with its filter
// context, raised to the handler and posted. The kit table is the linked kit with the post, the
// filter attachment and the process lookup answered in place.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "core/adapters/filter_adapter.h"
#include "kit/kit_table.h"
#include "kit/linked/linked_kit.h"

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

void BM_AllowedExchange(benchmark::State& state) {
  veq::BindLinkedKit();
  veq::TKitFunctions functions = veq::TKitTable::Functions();
  functions.pfc_postObject = &PostInPlace;
  functions.pfc_addFilter = &AddFilterInPlace;
  functions.nf_getProcessNameW = &NoProcessName;
  veq::TKitTable::BindNetFilter(functions);
  veq::TKitTable::BindNetwork(functions);

  veq::TNFSDKFilterAdapter adapter;
  const auto allow = [](veq::TNFSDKFilterAdapter&, const veq::IHttpTransactionPtr&,
                        veq::TFilterDecision&, veq::IBlockResponsePtr&,
                        const veq::IFilterContextPtr&, bool) {};
  adapter.SetOnFilterRequest(allow);
  adapter.SetOnFilterResponse(allow);
  NF_TCP_CONN_INFO info{};
  info.ip_family = NF_AF_INET;
  constexpr ENDPOINT_ID kId = 7;
  adapter.TcpConnected(info, kId);

  PFObject* request = MakeObject(PF_OBJECT_HTTP_REQUEST, kRequestLine, kRequestHeaders, "");
  PFObject* response =
      MakeObject(PF_OBJECT_HTTP_RESPONSE, kResponseLine, kResponseHeaders, kResponseBody);
  for (auto _ : state) {
    benchmark::DoNotOptimize(adapter.DataAvailable(request, kId));
    benchmark::DoNotOptimize(adapter.DataAvailable(response, kId));
  }
  if (adapter.TransactionCount() != 0) state.SkipWithError("a transaction was left open");
  PFObject_release(request);
  PFObject_release(response);
  veq::BindLinkedKit();
}
BENCHMARK(BM_AllowedExchange);

}  // namespace

BENCHMARK_MAIN();
