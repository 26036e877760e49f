#include "kit/network/kit_config.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace veq::kit {
namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& key, const std::string& what) {
  throw std::runtime_error("kit configuration: \"" + key + "\" " + what);
}

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Text(const json& value, const std::string& key) {
  if (!value.is_string()) Fail(key, "must be a string");
  return value.get<std::string>();
}

std::uint64_t Number(const json& value, const std::string& key, std::uint64_t max,
                     std::uint64_t min = 0) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max ||
      value.get<std::uint64_t>() < min) {
    Fail(key, "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  }
  return value.get<std::uint64_t>();
}

// A time limit of zero would close every connection at once: each is at least a millisecond.
std::chrono::milliseconds TimeLimit(const json& value, const std::string& key,
                                    std::uint64_t maxMs) {
  return std::chrono::milliseconds(Number(value, key, maxMs, 1));
}

bool Switch(const json& value, const std::string& key) {
  if (!value.is_boolean()) Fail(key, "must be true or false");
  return value.get<bool>();
}

const json& List(const json& value, const std::string& key) {
  if (!value.is_array()) Fail(key, "must be a list");
  return value;
}

TIpAddress Address(const json& value, const std::string& key) {
  const auto address = TIpAddress::Parse(Text(value, key));
  if (!address) Fail(key, "holds a bad address: " + value.get<std::string>());
  return *address;
}

// "192.0.2.53", "192.0.2.53:5353", "::1" or "[::1]:5353".
bool ServerWellFormed(std::string_view server) {
  if (TIpAddress::Parse(server)) return true;
  const std::size_t colon = server.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view address = server.substr(0, colon);
  const std::string_view port = server.substr(colon + 1);
  const bool bracketed = address.size() > 2 && address.front() == '[' && address.back() == ']';
  if (bracketed) address = address.substr(1, address.size() - 2);
  const auto parsed = TIpAddress::Parse(address);
  unsigned number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  return parsed && parsed->IsV4() != bracketed && error == std::errc() &&
         end == port.data() + port.size() && number > 0 && number <= 65535;
}

void ReadLimits(const json& limits, TKitLimits& out) {
  if (!limits.is_object()) Fail("limits", "must be an object");
  for (const auto& [key, value] : limits.items()) {
    if (key == "headBytes") {
      out.headBytes = Number(value, key, 1 << 20, 1);
    } else if (key == "headTimeoutMs") {
      out.headTimeout = TimeLimit(value, key, 3600000);
    } else if (key == "connectTimeoutMs") {
      out.connectTimeout = TimeLimit(value, key, 3600000);
    } else if (key == "resolveTimeoutMs") {
      out.resolveTimeout = TimeLimit(value, key, 3600000);
    } else if (key == "keptIdleTimeoutMs") {
      out.keptIdleTimeout = TimeLimit(value, key, 86400000);
    } else if (key == "tunnelIdleTimeoutMs") {
      out.tunnelIdleTimeout = TimeLimit(value, key, 86400000);
    } else if (key == "unusedTunnelTimeoutMs") {
      out.unusedTunnelTimeout = TimeLimit(value, key, 86400000);
    } else if (key == "maxConnections") {
      out.maxConnections = Number(value, key, 1 << 24);
    } else if (key == "connectionsPerProgram" || key == "connectionsPerClient") {
      // The older name, from when the cap was per client address: files that set it still load.
      out.connectionsPerProgram = Number(value, key, 1 << 24);
    } else if (key == "connectionsPerUser") {
      out.connectionsPerUser = Number(value, key, 1 << 24);
    } else {
      Fail("limits." + key, "is not a known key");
    }
  }
}

// The processors this process may run on: a service confined to a few (taskset, a cpuset) that
// ran a worker for each of the machine's would only make its connections wait for each other.
unsigned UsableProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

bool TKitConfig::UpstreamAllowed(const TIpAddress& address) const noexcept {
  if (allowedUpstreamRanges.empty()) return true;
  return std::any_of(allowedUpstreamRanges.begin(), allowedUpstreamRanges.end(),
                     [&address](const TAddressRange& range) { return range.Contains(address); });
}

unsigned TKitConfig::WorkerCount() const noexcept {
  if (workers != 0) return workers;
  return std::max(4u, 2 * UsableProcessors());
}

TKitConfig ParseKitConfig(std::string_view text) {
  const json root = json::parse(text, nullptr, false);
  if (root.is_discarded()) throw std::runtime_error("kit configuration: not valid JSON");
  if (!root.is_object()) throw std::runtime_error("kit configuration: not a JSON object");
  TKitConfig config;
  for (const auto& [key, value] : root.items()) {
    if (key == "listen") {
      config.listen.clear();
      for (const json& entry : List(value, key)) {
        config.listen.push_back(Address(entry, key).ToString());
      }
    } else if (key == "port") {
      config.port = static_cast<std::uint16_t>(Number(value, key, 65535));
    } else if (key == "portFile") {
      config.portFile = Text(value, key);
    } else if (key == "cgroup") {
      config.cgroup = Text(value, key);
    } else if (key == "transparent") {
      if (!value.is_object()) Fail(key, "must be an object");
      for (const auto& [inner, setting] : value.items()) {
        if (inner == "enabled") {
          config.transparent = Switch(setting, "transparent.enabled");
        } else if (inner == "port") {
          config.transparentPort =
              static_cast<std::uint16_t>(Number(setting, "transparent.port", 65535));
        } else if (inner == "cgroup") {
          config.cgroup = Text(setting, "transparent.cgroup");
        } else {
          Fail("transparent." + inner, "is not a known key");
        }
      }
    } else if (key == "resolverOverrides") {
      if (!value.is_object()) Fail(key, "must be an object");
      for (const auto& [name, addresses] : value.items()) {
        auto& entry = config.resolverOverrides[LowerCase(name)];
        for (const json& address : List(addresses, key + "." + name)) {
          entry.push_back(Address(address, key + "." + name));
        }
      }
    } else if (key == "resolverServers") {
      for (const json& entry : List(value, key)) {
        const std::string server = Text(entry, key);
        if (!ServerWellFormed(server)) Fail(key, "holds a bad server: " + server);
        config.resolverServers.push_back(server);
      }
    } else if (key == "extraCaFile") {
      config.extraCaFile = Text(value, key);
    } else if (key == "allowedUpstreamRanges") {
      for (const json& entry : List(value, key)) {
        const auto range = TAddressRange::Parse(Text(entry, key));
        if (!range) Fail(key, "holds a bad range: " + entry.get<std::string>());
        config.allowedUpstreamRanges.push_back(*range);
      }
    } else if (key == "workers") {
      config.workers = static_cast<unsigned>(Number(value, key, 1024));
    } else if (key == "limits") {
      ReadLimits(value, config.limits);
    } else if (key == "stateFolder") {
      config.stateFolder = Text(value, key);
    } else {
      Fail(key, "is not a known key");
    }
  }
  return config;
}

TKitConfig LoadKitConfig() {
  const char* named = std::getenv(kConfigVariable);
  const bool fromEnvironment = named != nullptr && *named != '\0';
  const std::string path = fromEnvironment ? named : kDefaultConfigPath;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (!fromEnvironment) return {};
    throw std::runtime_error("kit configuration: cannot read " + path);
  }
  // The system file decides where the kit connects and keeps its state: only root may write it.
  if (!fromEnvironment && (status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    throw std::runtime_error("kit configuration: " + path +
                             " must belong to root and be writable by root only");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("kit configuration: cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return ParseKitConfig(text.str());
}

}  // namespace veq::kit
