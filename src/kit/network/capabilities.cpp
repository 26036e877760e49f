#include "kit/network/capabilities.h"

#include <linux/capability.h>

#include <cstdint>
#include <fstream>
#include <utility>

namespace veq::kit {

bool HasCapability(int capability) {
  std::uint64_t effective = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapEff:", 0) == 0) effective = std::stoull(line.substr(7), nullptr, 16);
  }
  return (effective & (std::uint64_t{1} << capability)) != 0;
}

std::vector<std::string> MissingCapabilities() {
  static const std::pair<int, const char*> kWanted[] = {{CAP_NET_ADMIN, "CAP_NET_ADMIN"},
                                                        {CAP_SYS_PTRACE, "CAP_SYS_PTRACE"}};
  std::vector<std::string> missing;
  for (const auto& [bit, name] : kWanted) {
    if (!HasCapability(bit)) missing.emplace_back(name);
  }
  return missing;
}

}  // namespace veq::kit
