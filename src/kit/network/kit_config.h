#pragma once
// The kit's configuration: a JSON file named by TESSALINE_KIT_CONFIG, else
// /etc/tessaline/kit.json (used only when root owns it and nobody else may write it). Every key
// is optional:
//   "listen": ["127.0.0.1", "::1"]        explicit-proxy listen addresses
//   "port": 7860                          their port (0: any free port)
//   "portFile": "/path"                   where the bound port is written as text
//   "cgroup": "/path"                     the cgroup v2 folder whose programs the kernel side
//                                         follows: whose connections it notes, and which
//                                         transparent mode may divert (missing: the hierarchy's
//                                         root, all of them)
//   "transparent": {"enabled": false, "port": 7861}
//                                         (its older "cgroup" reads as the one above)
//   "resolverOverrides": {"name": ["192.0.2.1", "::1"]}
//   "resolverServers": ["192.0.2.53", "[::1]:5353"]   empty or missing: the system's
//   "extraCaFile": "/path"                more trusted roots for upstream checks
//   "allowedUpstreamRanges": ["127.0.0.0/8"]   empty or missing: any upstream
//   "workers": 0                          0: max(4, 2 x cores)
//   "limits": {"headBytes": 16384, "headTimeoutMs": 10000, "connectTimeoutMs": 30000,
//              "resolveTimeoutMs": 10000, "keptIdleTimeoutMs": 120000,
//              "tunnelIdleTimeoutMs": 600000, "unusedTunnelTimeoutMs": 10000,
//              "maxConnections": 0, "connectionsPerProgram": 0, "connectionsPerUser": 0}
//                                         (the older "connectionsPerClient" reads as per program;
//                                         sizes and times at least 1, a cap of 0 the automatic one)
//   "stateFolder": "/var/lib/tessaline-kit"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kit/network/ip_address.h"

namespace veq::kit {

inline constexpr std::uint16_t kDefaultProxyPort = 7860;
inline constexpr std::uint16_t kDefaultTransparentPort = 7861;
inline constexpr const char* kDefaultConfigPath = "/etc/tessaline/kit.json";
inline constexpr const char* kConfigVariable = "TESSALINE_KIT_CONFIG";

struct TKitLimits {
  std::size_t headBytes = 16 * 1024;
  std::chrono::milliseconds headTimeout{10000};
  std::chrono::milliseconds connectTimeout{30000};
  std::chrono::milliseconds resolveTimeout{10000};
  // Relaying without a byte either way: plain HTTP through the proxy (between requests mostly),
  // and tunnels (CONNECT, redirected connections), which may rightly sit quiet for minutes.
  std::chrono::milliseconds keptIdleTimeout{120000};
  std::chrono::milliseconds tunnelIdleTimeout{600000};
  // A tunnel that never carried a byte: a client holding connections it does not use.
  std::chrono::milliseconds unusedTunnelTimeout{10000};
  // Connections the kit holds at once (0: as the open-file limit allows, two descriptors each),
  // and the share of one program of one user and of one user (0: a quarter, a half of that).
  std::size_t maxConnections = 0;
  std::size_t connectionsPerProgram = 0;
  std::size_t connectionsPerUser = 0;
};

struct TKitConfig {
  std::vector<std::string> listen{"127.0.0.1", "::1"};
  std::uint16_t port = kDefaultProxyPort;
  std::string portFile;
  bool transparent = false;
  std::uint16_t transparentPort = kDefaultTransparentPort;
  std::string cgroup;  // empty: the root of the cgroup v2 hierarchy
  std::map<std::string, std::vector<TIpAddress>> resolverOverrides;  // names in lower case
  std::vector<std::string> resolverServers;  // "address" or "address:port", IPv6 in brackets
  std::string extraCaFile;
  std::vector<TAddressRange> allowedUpstreamRanges;
  unsigned workers = 0;
  TKitLimits limits;
  std::string stateFolder = "/var/lib/tessaline-kit";

  // Whether the kit may connect to the address.
  bool UpstreamAllowed(const TIpAddress& address) const noexcept;
  // The worker count: `workers`, else max(4, 2 x cores).
  unsigned WorkerCount() const noexcept;
};

// Throws std::runtime_error naming the key on bad input.
TKitConfig ParseKitConfig(std::string_view json);
// Reads the file the environment or the default names; defaults when the default file is
// missing. Throws std::runtime_error when the file cannot be read, is not safe or is bad.
TKitConfig LoadKitConfig();

}  // namespace veq::kit
