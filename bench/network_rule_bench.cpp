// Parsing every network rule of two large public filter lists: how many rules a second, and which
// rules are refused with which message (printed once before the timings).

#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "rules/network_rule.h"
#include "rules/rule_parts.h"

namespace veq {
namespace {

// The views point into the strings of Texts, so a copy of this struct would still refer to the
// original's text. Keep the two members together and leave Texts unchanged once the views are
// taken.
struct TListLines {
  std::vector<std::string> Texts;  // kept alive for the views below
  std::vector<std::string_view> NetworkRules;
};

// Reads and splits the lists on the first call only; later calls return the same object, so views
// into it stay good until the program exits. A list that cannot be opened ends the process with
// status 1.
const TListLines& Lists() {
  static const TListLines lines = [] {
    TListLines result;
    for (const char* name : {"easylist.txt", "easyprivacy.txt"}) {
      const std::string path = std::string(VEQ_BENCH_LIST_DIR) + "/" + name;
      std::ifstream file(path, std::ios::binary);
      if (!file) {
        std::cerr << "missing " << path << " (scripts/setup --bench)\n";
        std::exit(1);
      }
      std::ostringstream text;
      text << file.rdbuf();
      result.Texts.push_back(text.str());
    }
    // Starts only after both texts are stored: another push_back could move the strings, and a
    // short string's characters move with it.
    for (const std::string& text : result.Texts) {
      std::string_view rest = text;
      while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a newline takes the whole rest; npos + 1 would wrap to 0 and the
        // loop would never end. With "a\r\nb", end is 2, the line becomes "a" and "b" is left.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        TRuleParts parts;
        if (ParseRuleParts(line, parts, false, false) && parts.Kind == TRuleKind::rkNetwork) {
          result.NetworkRules.push_back(line);
        }
      }
    }
    return result;
  }();
  return lines;
}

void PrintRefusals() {
  struct TRefusal {
    int Count = 0;
    std::string_view Example;  // the first rule refused with the message
  };
  std::map<std::string, TRefusal> refusals;
  int refused = 0;
  for (const std::string_view text : Lists().NetworkRules) {
    try {
      TNetworkRule rule(text, 1, 0);
    } catch (const VeqRulesException& e) {
      TRefusal& refusal = refusals[e.what()];
      // A message seen for the first time gets a new entry with Count 0, so only its first rule is
      // kept as the example.
      if (refusal.Count++ == 0) refusal.Example = text;
      ++refused;
    }
  }
  std::cout << Lists().NetworkRules.size() << " network rules, " << refused << " refused\n";
  for (const auto& [message, refusal] : refusals) {
    std::cout << "  " << refusal.Count << "  " << message << "  e.g. " << refusal.Example << "\n";
  }
}

void BM_ParseNetworkRules(benchmark::State& state) {
  const std::vector<std::string_view>& rules = Lists().NetworkRules;
  std::int64_t refused = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports one pass's refusals, not the sum over iterations.
    refused = 0;
    for (const std::string_view text : rules) {
      try {
        TNetworkRule rule(text, 1, 0);
        benchmark::DoNotOptimize(rule.GetPriority());
      } catch (const VeqRulesException&) {
        // The throw and catch of a refused rule are part of the measured time.
        ++refused;
      }
    }
  }
  state.counters["rules"] = static_cast<double>(rules.size());
  state.counters["refused"] = static_cast<double>(refused);
  // Refused rules count too: 1000 rules over 10 iterations in 2 seconds give 5000.
  state.counters["rules_per_second"] = benchmark::Counter(
      static_cast<double>(rules.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseNetworkRules)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veq

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Also loads the lists, which keeps file reading out of the benchmark run.
  veq::PrintRefusals();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
