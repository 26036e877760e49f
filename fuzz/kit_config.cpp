// The kit's configuration file: bad text is refused with a runtime_error that names the key, and
// a configuration written back as JSON reads to the same configuration. Input: the file.

#include "kit/network/kit_config.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"

namespace {

using namespace veq::kit;
using nlohmann::json;

// Rebuilds the JSON from the parsed fields alone, so two configurations can be compared as text. A
// field left out here is left out of the comparison too.
json Written(const TKitConfig& config) {
  json root;
  root["listen"] = config.listen;
  root["port"] = config.port;
  root["portFile"] = config.portFile;
  root["transparent"] = {{"enabled", config.transparent}, {"port", config.transparentPort}};
  root["resolverOverrides"] = json::object();
  for (const auto& [name, addresses] : config.resolverOverrides) {
    // Assigning an array first keeps a name without addresses as an empty list; otherwise its
    // value would stay null.
    json& list = root["resolverOverrides"][name] = json::array();
    for (const TIpAddress& address : addresses) list.push_back(address.ToString());
  }
  root["extraCaFile"] = config.extraCaFile;
  root["allowedUpstreamRanges"] = json::array();
  for (const TAddressRange& range : config.allowedUpstreamRanges) {
    root["allowedUpstreamRanges"].push_back(range.base.ToString() + "/" +
                                            std::to_string(range.prefix));
  }
  root["workers"] = config.workers;
  // count() drops the duration's unit, so these numbers fit their "Ms" keys only while the fields
  // tick in milliseconds.
  root["limits"] = {{"headBytes", config.limits.headBytes},
                    {"headTimeoutMs", config.limits.headTimeout.count()},
                    {"connectTimeoutMs", config.limits.connectTimeout.count()}};
  root["stateFolder"] = config.stateFolder;
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using veq::fuzz::Require;
  TKitConfig config;
  try {
    config = ParseKitConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::runtime_error& error) {
    // Only a runtime_error counts as a refusal; an exception of another kind escapes and fails the
    // run.
    Require(std::string_view(error.what()).starts_with("kit configuration: "),
            "an error says where it comes from");
    return 0;
  }
  const std::string written = Written(config).dump();
  TKitConfig again;
  try {
    again = ParseKitConfig(written);
  } catch (const std::runtime_error&) {
    Require(false, "a written configuration reads");
  }
  // Both sides come from Written, because the input itself may differ in spacing or key order and
  // still mean the same.
  Require(Written(again).dump() == written, "a written configuration reads as itself");
  return 0;
}
