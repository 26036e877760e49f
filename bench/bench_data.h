#pragma once
// What the engine benchmarks share: the list and request files, resident memory and quantiles.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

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

}  // namespace veq::bench
