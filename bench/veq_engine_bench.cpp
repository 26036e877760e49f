// EasyList and EasyPrivacy built by the engine component on its build thread, then the shared
// set of real requests matched through it after one warm-up pass, and the cosmetic result of
// every distinct page host of the set, cold (specific rules parsed on first use) and warm.
// Prints the build time, median and p99 microseconds per request and per page, the blocked
// count with the digest of the decisions, the result cache's hits and the resident memory.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bench_data.h"
#include "engine/engine.h"
#include "engine/veq_engine.h"
#include "foundation/dhp_cache.h"
#include "rules/url/url_utils.h"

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

// The hits the component's result cache gets on the two passes: the same keys through a cache
// of the same size and kind (the engine does not count them).
int CacheHits(const std::vector<TMatchQuery>& queries) {
  TDHPCache<std::string, bool> cache(500);
  int hits = 0;
  for (const TMatchQuery& q : queries) {
    const std::string key = MatchCacheKey(q);
    bool unused = false;
    if (cache.TryGetValue(key, unused)) {
      ++hits;
    } else {
      cache.Update(key, true);
    }
  }
  return hits;
}

// Set when the component has put a build in place; outlives the component, whose destructor
// waits for the build thread.
struct TReloadSignal {
  std::mutex Lock;
  std::condition_variable Reloaded;
  bool Done = false;
};

// Starts a build of the two lists and waits for the component to put it in place.
double Build(TVEQEngine& engine, TReloadSignal& signal, const std::string& listDir) {
  engine.SetFilters(
      {{1, listDir + "/easylist.txt", true}, {2, listDir + "/easyprivacy.txt", true}});
  engine.OnEngineReloaded = [&signal](TVEQEngine&) {
    std::lock_guard guard(signal.Lock);
    signal.Done = true;
    signal.Reloaded.notify_all();
  };
  const Clock::time_point start = Clock::now();
  engine.Reload();
  std::unique_lock wait(signal.Lock);
  signal.Reloaded.wait(wait, [&signal] { return signal.Done; });
  return Micros(Clock::now() - start) / 1000.0;
}

int Run(const std::string& listDir, const std::string& requestsPath) {
  std::vector<TMatchQuery> queries;
  std::set<std::string> hosts;
  for (const TBenchRequest& r : ReadRequests(requestsPath)) {
    queries.push_back({r.Url, r.SourceUrl, r.Type, nullptr, THTTPMethod::GET, ""});
    const std::string host = TURLUtils::GetHost(r.SourceUrl);
    if (!host.empty()) hosts.insert(host);
  }
  const long rssBefore = ResidentKiB();
  TReloadSignal signal;
  TVEQEngine engine;
  const double buildMs = Build(engine, signal, listDir);

  for (const TMatchQuery& query : queries) benchmark::DoNotOptimize(engine.MatchRequest(query));
  std::vector<double> matchTimes;
  TDecisionDigest decisions;
  for (const TMatchQuery& query : queries) {
    const Clock::time_point start = Clock::now();
    const IMatchingResultPtr result = engine.MatchRequest(query);
    matchTimes.push_back(Micros(Clock::now() - start));
    decisions.Add(result);
  }
  std::vector<TMatchQuery> twoPasses = queries;
  twoPasses.insert(twoPasses.end(), queries.begin(), queries.end());
  const int warmUpHits = CacheHits(queries);
  const int timedHits = CacheHits(twoPasses) - warmUpHits;

  // A page as the filtering asks for it: its frame rule looked up once when it loads.
  std::vector<TMatchQuery> pages;
  for (const std::string& host : hosts) {
    const std::string url = "https://" + host + "/";
    pages.push_back(
        {url, "", TRequestType::Document, engine.MatchFrame(url, ""), THTTPMethod::GET, ""});
  }
  std::size_t rules = 0;
  std::vector<double> cold;
  std::vector<double> warm;
  for (std::vector<double>* times : {&cold, &warm}) {
    rules = 0;
    for (const TMatchQuery& page : pages) {
      const Clock::time_point start = Clock::now();
      const ICosmeticResultPtr result = engine.GetCosmeticResult(page);
      times->push_back(Micros(Clock::now() - start));
      rules += result ? RulesIn(*result) : 0;
    }
  }
  const long rss = ResidentKiB();
  std::cout << "requests " << queries.size() << ", pages " << pages.size() << ", rules "
            << engine.GetRulesCount() << "\n"
            << "build_ms " << buildMs << "\n"
            << "match median_us " << Quantile(matchTimes, 0.5) << ", p99_us "
            << Quantile(matchTimes, 0.99) << "\n"
            << "blocked " << decisions.Blocked() << "\n"
            << "decisions " << decisions.Hex() << "\n"
            << "cache hits: warm-up pass " << warmUpHits << ", timed pass " << timedHits << "\n"
            << "cosmetic cold median_us " << Quantile(cold, 0.5) << ", p99_us "
            << Quantile(cold, 0.99) << "\n"
            << "cosmetic warm median_us " << Quantile(warm, 0.5) << ", p99_us "
            << Quantile(warm, 0.99) << "\n"
            << "rules per page " << static_cast<double>(rules) / static_cast<double>(pages.size())
            << "\n"
            << "rss_mb " << static_cast<double>(rss) / 1024.0 << " (engine "
            << static_cast<double>(rss - rssBefore) / 1024.0 << ")\n";
  return 0;
}

}  // namespace
}  // namespace veq

int main(int argc, char** argv) {
  const std::string requests = argc > 1 ? argv[1] : VEQ_BENCH_REQUESTS;
  return veq::Run(VEQ_BENCH_LIST_DIR, requests);
}
