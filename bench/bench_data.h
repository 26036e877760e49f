#pragma once
// What the engine benchmarks share: the list and request files, resident memory, quantiles and
// the digest of the decisions.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "rules/matching_result_interface.h"
#include "rules/url/request_type.h"

namespace veq::bench {

using Clock = std::chrono::steady_clock;

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << "missing " << path << "\n";
    std::exit(1);
  }
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct TBenchRequest {
  std::string Url;
  std::string SourceUrl;
  TRequestType Type;
};

inline TRequestType TypeOf(const std::string& name) {
  static const std::unordered_map<std::string, TRequestType> types = {
      {"script", TRequestType::Script},
      {"image", TRequestType::Image},
      {"xhr", TRequestType::XmlHttpRequest},
      {"fetch", TRequestType::XmlHttpRequest},
      {"subdocument", TRequestType::SubDocument},
      {"stylesheet", TRequestType::Stylesheet},
      {"media", TRequestType::Media},
      {"font", TRequestType::Font},
      {"document", TRequestType::Document},
      {"websocket", TRequestType::WebSocket},
      {"ping", TRequestType::Ping}};
  const auto it = types.find(name);
  return it == types.end() ? TRequestType::Other : it->second;
}

inline std::vector<TBenchRequest> ReadRequests(const std::string& path) {
  std::vector<TBenchRequest> requests;
  std::istringstream lines(ReadFile(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const nlohmann::json item = nlohmann::json::parse(line);
    requests.push_back({item.at("url").get<std::string>(), item.at("sourceUrl").get<std::string>(),
                        TypeOf(item.at("type").get<std::string>())});
  }
  return requests;
}

inline long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

inline double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

inline double Quantile(std::vector<double> times, double q) {
  std::sort(times.begin(), times.end());
  return times[static_cast<std::size_t>(q * static_cast<double>(times.size() - 1))];
}

// The decisions over the request set, in order: for each request whether it is blocked (a basic
// result that is not an allowlist rule) and the rule that decided (list id and rule index of the
// basic result, none without one), folded with FNV-1a. Two engines that block the same requests
// by the same rules print the same digest.
class TDecisionDigest {
 public:
  void Add(const IMatchingResultPtr& result) {
    const INetworkRulePtr basic = result ? result->GetBasicResult() : nullptr;
    const bool blocks = basic && !basic->IsAllowlist();
    blocked_ += blocks ? 1 : 0;
    Fold(blocks ? 1 : 0);
    Fold(basic ? basic->GetFilterListId() : -1);
    Fold(basic ? basic->GetRuleIndex() : -1);
  }
  int Blocked() const { return blocked_; }
  std::string Hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (int i = 0; i < 16; ++i)
      hex[static_cast<std::size_t>(15 - i)] = kDigits[(hash_ >> (4 * i)) & 0xF];
    return hex;
  }

 private:
  void Fold(std::int64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash_ ^= static_cast<std::uint64_t>(value >> (8 * i)) & 0xFF;
      hash_ *= 0x100000001B3ULL;
    }
  }

  int blocked_ = 0;
  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

}  // namespace veq::bench
