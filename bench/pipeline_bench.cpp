// The request and response handlers over the shared set of real requests, as the filter adapter
// raises them: each request made into a message from a kit object and filtered, and, unless it
// is blocked, a recorded response of its type filtered in turn: a whole body for every type but
// pages, whose first 16 KiB arrive as a part and whose rest streams through the stream editor in
// 16 KiB parts (pages from python3.11-doc, as html_filter_bench reads them). The core is the
// tests' ICoreServices over real components, the answers are carried out by the tests' stand-in
// of the filter adapter. Timed per transaction after one warm-up pass: with
// EasyList and EasyPrivacy, with an engine without rules (the pipeline without the match), and
// the match alone through the engine component, as veq_engine_bench times it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_data.h"
#include "html_pages.h"
#include "http/filtering/filter_events.h"
#include "http/transactions/http_transaction.h"
#include "kit/abi/veqkit.h"
#include "rules/url/url_utils.h"
#include "tests/http/filtering/adapter_stand_in.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

using namespace bench;

constexpr std::size_t kPart = 16 * 1024;

struct TRecordedResponse {
  std::string Headers;  // CR LF lines and the blank line
  std::string Body;
};

std::string Repeat(std::string_view text, std::size_t count) {
  std::string result;
  for (std::size_t i = 0; i < count; ++i) result.append(text);
  return result;
}

// A response of each kind the set asks for; pages come from the HTML pages.
const TRecordedResponse& ResponseFor(TRequestType type) {
  static const TRecordedResponse script{
      "Content-Type: application/javascript\r\nCache-Control: max-age=3600\r\n\r\n",
      Repeat("(function(w,d){var s=d.createElement('script');s.async=true;w.q=w.q||[];})"
             "(window,document);\n",
             40)};
  static const TRecordedResponse style{"Content-Type: text/css\r\n\r\n",
                                       Repeat(".nav a:hover{color:#06c;margin:0 4px}\n", 50)};
  static const TRecordedResponse image{"Content-Type: image/png\r\n\r\n",
                                       Repeat("\x89PNG\r\n\x1a\n....IHDR....", 64)};
  static const TRecordedResponse json{
      "Content-Type: application/json\r\n\r\n",
      "{\"items\":[" + Repeat("{\"id\":1,\"name\":\"x\"},", 50) + "{}]}"};
  static const TRecordedResponse other{"Content-Type: text/plain\r\n\r\n", "ok"};
  switch (type) {
    case TRequestType::Script:
      return script;
    case TRequestType::Stylesheet:
      return style;
    case TRequestType::Image:
      return image;
    case TRequestType::XmlHttpRequest:
      return json;
    default:
      return other;
  }
}

const char* FetchDest(TRequestType type) {
  switch (type) {
    case TRequestType::Document:
      return "document";
    case TRequestType::SubDocument:
      return "iframe";
    case TRequestType::Script:
      return "script";
    case TRequestType::Stylesheet:
      return "style";
    case TRequestType::Image:
      return "image";
    case TRequestType::Font:
      return "font";
    case TRequestType::Media:
      return "video";
    default:
      return "empty";
  }
}

struct TTransactionCase {
  std::string FirstLine;
  std::string Headers;
  TRequestType Type;
  bool Secure;
  const std::string* Page;  // the page of a document, else null
};

TTransactionCase MakeCase(const TBenchRequest& request, std::size_t index) {
  const std::string host = TURLUtils::GetHost(request.Url);
  const std::size_t scheme = request.Url.find("://");
  const std::size_t pathStart =
      scheme == std::string::npos ? std::string::npos : request.Url.find('/', scheme + 3);
  const std::string path = pathStart == std::string::npos ? "/" : request.Url.substr(pathStart);
  std::string headers = "Host: " + host +
                        "\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64) Firefox/128.0\r\n"
                        "Accept: */*\r\nAccept-Language: en-US,en;q=0.5\r\n"
                        "Accept-Encoding: gzip, deflate, br\r\nSec-Fetch-Dest: " +
                        FetchDest(request.Type) + "\r\n";
  if (!TURLUtils::GetHost(request.SourceUrl).empty()) {
    headers += "Referer: " + request.SourceUrl + "\r\n";
  }
  headers += "Cookie: session=8f14e45fceea167a5a36dedd4bea2543\r\n\r\n";
  const bool page =
      request.Type == TRequestType::Document || request.Type == TRequestType::SubDocument;
  const std::vector<std::string>& pages = DocPages();
  return {"GET " + path + " HTTP/1.1\r\n", std::move(headers), request.Type,
          request.Url.starts_with("https:"), page ? &pages[index % pages.size()] : nullptr};
}

// One transaction; true when the request was blocked.
bool RunTransaction(ICoreServices& core, const TTransactionCase& item) {
  auto transaction = std::make_shared<THttpTransaction>(0, 1);
  transaction->SetIsSecure(item.Secure);
  test::TKitMessage request(PF_OBJECT_HTTP_REQUEST, item.FirstLine, item.Headers, "", false,
                            item.Secure);
  request.message->SetRequestType(item.Type);
  transaction->SetRequest(request.message);
  const IFilterContextPtr context = std::make_shared<TFilterContext>();
  transaction->SetContext(context);
  TFilterDecision decision = TFilterDecision::rfdAllow;
  IBlockResponsePtr block;
  FilterRequestEvent(core, transaction, decision, block, context, false);
  if (block) return true;
  if (decision != TFilterDecision::rfdAllow) request.message->Post(0, request.wrapper);

  const std::string pageHeaders = "Content-Type: text/html; charset=utf-8\r\n\r\n";
  const std::string_view headers = item.Page ? pageHeaders : ResponseFor(item.Type).Headers;
  const std::string_view body = item.Page ? *item.Page : ResponseFor(item.Type).Body;
  const test::TResponseOutcome outcome =
      test::PlayResponse(core, transaction, context, "HTTP/1.1 200 OK\r\n", headers, body,
                         item.Page ? kPart : test::kWholeResponse, kPart, item.Secure);
  benchmark::DoNotOptimize(outcome.bytes.data());
  return false;
}

struct TPassFigures {
  std::vector<double> All;
  std::vector<double> Pages;
  int Blocked = 0;
};

TPassFigures TimedPass(ICoreServices& core, const std::vector<TTransactionCase>& cases) {
  for (const TTransactionCase& item : cases) RunTransaction(core, item);
  test::PostedObjects().clear();
  TPassFigures figures;
  for (const TTransactionCase& item : cases) {
    const Clock::time_point start = Clock::now();
    const bool blocked = RunTransaction(core, item);
    const double micros = Micros(Clock::now() - start);
    figures.All.push_back(micros);
    if (item.Page) figures.Pages.push_back(micros);
    figures.Blocked += blocked ? 1 : 0;
  }
  test::PostedObjects().clear();
  return figures;
}

void Print(const char* name, const std::vector<double>& times) {
  if (times.empty()) return;  // a request set without pages
  std::cout << name << " median_us " << Quantile(times, 0.5) << ", p99_us " << Quantile(times, 0.99)
            << "\n";
}

int Run(const std::string& listDir, const std::string& requestsPath) {
  const std::vector<TBenchRequest> requests = ReadRequests(requestsPath);
  std::vector<TTransactionCase> cases;
  for (std::size_t i = 0; i < requests.size(); ++i) cases.push_back(MakeCase(requests[i], i));
  test::RecordingKit kit;

  TPassFigures withLists;
  std::vector<double> matchTimes;
  {
    test::FakeCoreServices core;
    core.LoadFilters(
        {{1, listDir + "/easylist.txt", true}, {2, listDir + "/easyprivacy.txt", true}});
    withLists = TimedPass(core, cases);
    std::vector<TMatchQuery> queries;
    for (const TBenchRequest& r : requests) {
      queries.push_back({r.Url, r.SourceUrl, r.Type, nullptr, THTTPMethod::GET, ""});
    }
    for (const TMatchQuery& query : queries) {
      benchmark::DoNotOptimize(core.Engine().MatchRequest(query));
    }
    for (const TMatchQuery& query : queries) {
      const Clock::time_point start = Clock::now();
      benchmark::DoNotOptimize(core.Engine().MatchRequest(query));
      matchTimes.push_back(Micros(Clock::now() - start));
    }
  }
  TPassFigures withoutRules;
  {
    test::FakeCoreServices core;
    core.LoadRules("");
    withoutRules = TimedPass(core, cases);
  }

  std::cout << "transactions " << cases.size() << ", pages " << withLists.Pages.size()
            << ", requests blocked " << withLists.Blocked << "\n";
  Print("pipeline with the lists", withLists.All);
  Print("pipeline with the lists, pages", withLists.Pages);
  Print("pipeline without rules", withoutRules.All);
  Print("pipeline without rules, pages", withoutRules.Pages);
  Print("match alone", matchTimes);
  return 0;
}

}  // namespace
}  // namespace veq

int main(int argc, char** argv) {
  const std::string requests = argc > 1 ? argv[1] : VEQ_BENCH_REQUESTS;
  return veq::Run(VEQ_BENCH_LIST_DIR, requests);
}
