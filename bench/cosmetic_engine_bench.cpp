// EasyList and EasyPrivacy built into one engine facade, then the cosmetic result of every
// distinct page host of the shared request set: the page's frame rule and matching result give
// the cosmetic options, and the cosmetic result is timed, once cold (rules parsed on first use)
// and once warm. Prints the build time, median and p99 microseconds per page, the rules a page
// gets on average and the resident memory.

#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_data.h"
#include "engine/engine.h"
#include "rules/url_utils.h"

namespace veq {
namespace {

using namespace bench;

std::size_t RulesIn(const ICosmeticResult& result) {
  std::size_t count = result.GetJs().GetAllRules().size() + result.GetHtml().GetAllRules().size();
  for (const ICosmeticStylesResult* styles : {&result.GetElementHiding(), &result.GetCss()}) {
    count += styles->GetGeneric().size() + styles->GetSpecific().size() +
             styles->GetGenericExtCss().size() + styles->GetSpecificExtCss().size();
  }
  return count;
}

struct TPage {
  std::unique_ptr<TRequest> Request;
  TCosmeticOptions Options = kAllCosmeticOptions;
};

int Run(const std::string& listDir, const std::string& requestsPath) {
  std::set<std::string> hosts;
  for (const TBenchRequest& r : ReadRequests(requestsPath)) {
    const std::string host = TURLUtils::GetHost(r.SourceUrl);
    if (!host.empty()) hosts.insert(host);
  }
  std::vector<IRuleListPtr> lists;
  int id = 1;
  for (const char* name : {"easylist.txt", "easyprivacy.txt"}) {
    lists.push_back(std::make_shared<const TStringRuleList>(id++, ReadFile(listDir + "/" + name),
                                                            false, false, false));
  }
  const long rssBefore = ResidentKiB();
  const Clock::time_point buildStart = Clock::now();
  const IEnginePtr engine = CreateEngine(std::make_shared<TRuleStorage>(std::move(lists)));
  const double buildMs = Micros(Clock::now() - buildStart) / 1000.0;

  std::vector<TPage> pages;
  for (const std::string& host : hosts) {
    const std::string url = "https://" + host + "/";
    TPage page{std::make_unique<TRequest>(url, "", TRequestType::Document, "", THTTPMethod::GET)};
    const INetworkRulePtr frame = engine->MatchFrame(url, "");
    page.Options = engine->MatchRequest(*page.Request, frame)->GetCosmeticOption();
    pages.push_back(std::move(page));
  }

  std::size_t rules = 0;
  std::vector<double> cold;
  std::vector<double> warm;
  for (std::vector<double>* times : {&cold, &warm}) {
    rules = 0;
    for (const TPage& page : pages) {
      const Clock::time_point start = Clock::now();
      const ICosmeticResultPtr result = engine->GetCosmeticResult(*page.Request, page.Options);
      times->push_back(Micros(Clock::now() - start));
      rules += RulesIn(*result);
    }
  }
  std::cout << "pages " << pages.size() << ", rules " << engine->GetRulesCount() << "\n"
            << "build_ms " << buildMs << "\n"
            << "cosmetic cold median_us " << Quantile(cold, 0.5) << ", p99_us "
            << Quantile(cold, 0.99) << "\n"
            << "cosmetic warm median_us " << Quantile(warm, 0.5) << ", p99_us "
            << Quantile(warm, 0.99) << "\n"
            << "rules per page " << static_cast<double>(rules) / static_cast<double>(pages.size())
            << "\n"
            << "rss_mb " << static_cast<double>(ResidentKiB()) / 1024.0 << " (engine "
            << static_cast<double>(ResidentKiB() - rssBefore) / 1024.0 << ")\n";
  return 0;
}

}  // namespace
}  // namespace veq

int main(int argc, char** argv) {
  const std::string requests = argc > 1 ? argv[1] : VEQ_BENCH_REQUESTS;
  return veq::Run(VEQ_BENCH_LIST_DIR, requests);
}
