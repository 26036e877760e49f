// EasyList and EasyPrivacy loaded into a rule storage and a network engine, then the shared set
// of real requests matched after one warm-up pass. Prints the build time, the median and p99
// microseconds per request (the match of a prepared request, and request construction plus
// match), the blocked count and the resident memory, in the fields the peer script prints, and
// the digest of the decisions.

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_data.h"
#include "engine/network_engine.h"
#include "engine/storage/rule_storage.h"

namespace veq {
namespace {

using namespace bench;

int Run(const std::string& listDir, const std::string& requestsPath) {
  const std::vector<TBenchRequest> requests = ReadRequests(requestsPath);
  std::vector<IRuleListPtr> lists;
  int id = 1;
  for (const char* name : {"easylist.txt", "easyprivacy.txt"}) {
    lists.push_back(std::make_shared<const TStringRuleList>(id++, ReadFile(listDir + "/" + name),
                                                            false, false, false));
  }
  const long rssBefore = ResidentKiB();
  const Clock::time_point buildStart = Clock::now();
  auto storage = std::make_shared<TRuleStorage>(std::move(lists));
  const INetworkEnginePtr engine = BuildNetworkEngine(storage);
  const double buildMs = Micros(Clock::now() - buildStart) / 1000.0;

  std::vector<std::unique_ptr<TRequest>> prepared;
  prepared.reserve(requests.size());
  for (const TBenchRequest& r : requests) {
    prepared.push_back(
        std::make_unique<TRequest>(r.Url, r.SourceUrl, r.Type, "", THTTPMethod::GET));
  }
  for (const auto& request : prepared) benchmark::DoNotOptimize(engine->Match(*request));

  std::vector<double> matchTimes;
  std::vector<double> fullTimes;
  TDecisionDigest decisions;
  for (const auto& request : prepared) {
    const Clock::time_point start = Clock::now();
    const IMatchingResultPtr result = engine->Match(*request);
    matchTimes.push_back(Micros(Clock::now() - start));
    decisions.Add(result);
  }
  for (const TBenchRequest& r : requests) {
    const Clock::time_point start = Clock::now();
    const TRequest request(r.Url, r.SourceUrl, r.Type, "", THTTPMethod::GET);
    benchmark::DoNotOptimize(engine->Match(request));
    fullTimes.push_back(Micros(Clock::now() - start));
  }
  std::cout << "requests " << requests.size() << ", rules " << engine->GetRulesCount()
            << ", cached " << storage->GetCachedRulesCount() << "\n"
            << "build_ms " << buildMs << "\n"
            << "match median_us " << Quantile(matchTimes, 0.5) << ", p99_us "
            << Quantile(matchTimes, 0.99) << "\n"
            << "request+match median_us " << Quantile(fullTimes, 0.5) << ", p99_us "
            << Quantile(fullTimes, 0.99) << "\n"
            << "blocked " << decisions.Blocked() << "\n"
            << "decisions " << decisions.Hex() << "\n"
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
