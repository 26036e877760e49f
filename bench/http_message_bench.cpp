// One message's round through the filter's object model: wrap a kit object, make the message,
// read five headers, change one and post it. Reports the time and the heap allocations per
// message (this program replaces the global operator new to count them; C libraries' own malloc
// calls are not counted).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "http/messages/http_message.h"
#include "http/messages/pf_object_wrapper.h"
#include "kit/linked/linked_kit.h"

namespace {

std::atomic<std::int64_t> allocations{0};

}  // namespace

// Out of line, so that the compiler does not pair this malloc with a free it inlines elsewhere.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A browser's request for a script, as the kit delivered it (15 headers).
constexpr std::string_view kRequestLine = "GET /assets/js/app.min.js?v=4182 HTTP/1.1\r\n";
constexpr std::string_view kRequestHeaders =
    "Host: www.example-news.test\r\n"
    "Connection: keep-alive\r\n"
    "sec-ch-ua: \"Chromium\";v=\"131\", \"Not_A Brand\";v=\"24\"\r\n"
    "sec-ch-ua-mobile: ?0\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36\r\n"
    "sec-ch-ua-platform: \"Linux\"\r\n"
    "Accept: */*\r\n"
    "Sec-Fetch-Site: same-origin\r\n"
    "Sec-Fetch-Mode: no-cors\r\n"
    "Sec-Fetch-Dest: script\r\n"
    "Referer: https://www.example-news.test/world/2026/12/13/story.html\r\n"
    "Accept-Encoding: gzip, deflate, br, zstd\r\n"
    "Accept-Language: en-GB,en;q=0.9,de;q=0.8\r\n"
    "Cookie: session=6f1c2a9e4b7d; consent=granted; theme=dark; _ab=variant-b\r\n"
    "If-None-Match: \"5f3a-1b2c3d4e\"\r\n"
    "\r\n";

// The page's response: a small HTML body and eleven header lines.
constexpr std::string_view kResponseLine = "HTTP/1.1 200 OK\r\n";
constexpr std::string_view kResponseHeaders =
    "Date: Sun, 13 Dec 2026 23:30:00 GMT\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Content-Length: 155\r\n"
    "Connection: keep-alive\r\n"
    "Cache-Control: private, max-age=0\r\n"
    "Set-Cookie: session=6f1c2a9e4b7d; Path=/; Secure; HttpOnly\r\n"
    "Set-Cookie: consent=granted; Path=/; Max-Age=31536000\r\n"
    "Vary: Accept-Encoding\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Strict-Transport-Security: max-age=63072000\r\n"
    "Server: nginx\r\n"
    "\r\n";
constexpr std::string_view kResponseBody =
    "<!doctype html><html><head><title>Story</title></head><body><p>Text of the story, long "
    "enough to be a body.</p><script src=\"/a.js\"></script></body></html>\n";

// The kit object as recorded: first line, header block and body.
void Record(veq::TPFHTTPObjectWrapper& recorded, std::string_view line, std::string_view headers,
            std::string_view body) {
  recorded.SetStreamContent(PF_HTTP_STREAM_STATUS, line);
  recorded.SetStreamContent(PF_HTTP_STREAM_HEADERS, headers);
  recorded.SetStreamContent(PF_HTTP_STREAM_BODY, body);
}

// Makes, reads, edits and posts one message per iteration. The edit alternates between two
// values so that every Post rewrites the header stream.
template <typename ReadFive, typename Edit>
void RunMessages(benchmark::State& state, PFObject* object, ReadFive readFive, Edit edit) {
  std::int64_t index = 0;
  const std::int64_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    veq::TPFHTTPObjectWrapper wrapper(object, false);
    const veq::IHttpMessagePtr message = veq::CreateHttpMessageFromWrapper(true, wrapper, 7);
    const veq::IHTTPHeadersPtr headers = message->GetHeaders();
    readFive(*headers);
    edit(*headers, index++ % 2 == 0);
    if (!message->Post(0, wrapper)) state.SkipWithError("post failed");
  }
  const std::int64_t counted = allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs_per_msg"] =
      benchmark::Counter(static_cast<double>(counted), benchmark::Counter::kAvgIterations);
}

void BM_RequestMessage(benchmark::State& state) {
  veq::BindLinkedKit();  // its post does nothing
  veq::TPFHTTPObjectWrapper recorded(PF_OBJECT_HTTP_REQUEST);
  Record(recorded, kRequestLine, kRequestHeaders, "");
  RunMessages(
      state, recorded.Object(),
      [](const veq::IHTTPHeaders& headers) {
        benchmark::DoNotOptimize(headers.GetUserAgent());
        benchmark::DoNotOptimize(headers.GetAccept());
        benchmark::DoNotOptimize(headers.GetSecFetchDest());
        benchmark::DoNotOptimize(headers.GetReferer());
        benchmark::DoNotOptimize(headers.GetCookie());
      },
      [](veq::IHTTPHeaders& headers, bool even) {
        headers.SetReferer(even ? "https://www.example-news.test/"
                                : "https://www.example-news.test/world/");
      });
}
BENCHMARK(BM_RequestMessage);

void BM_ResponseMessage(benchmark::State& state) {
  veq::BindLinkedKit();  // its post does nothing
  veq::TPFHTTPObjectWrapper recorded(PF_OBJECT_HTTP_RESPONSE);
  Record(recorded, kResponseLine, kResponseHeaders, kResponseBody);
  RunMessages(
      state, recorded.Object(),
      [](const veq::IHTTPHeaders& headers) {
        benchmark::DoNotOptimize(headers.GetContentType());
        benchmark::DoNotOptimize(headers.GetContentLength());
        benchmark::DoNotOptimize(headers.GetConnection());
        benchmark::DoNotOptimize(headers.GetValue("set-cookie"));
        benchmark::DoNotOptimize(headers.GetValue("cache-control"));
      },
      [](veq::IHTTPHeaders& headers, bool even) {
        headers.SetHeader("Cache-Control", even ? "no-store" : "no-cache", false);
      });
}
BENCHMARK(BM_ResponseMessage);

}  // namespace
