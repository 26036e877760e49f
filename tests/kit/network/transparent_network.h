#pragma once
// Transparent mode's world for the tests and the benches: a network namespace of their own whose
// origins listen on addresses of its tun device, which are the machine's own there and so never
// diverted; clients dial TEST-NET-2 addresses instead, which a NAT table of theirs (run after the
// kit's) sends on to the origins, so the kit sees connections to somewhere else, as on a real
// machine. The calling process is moved into a cgroup of its own (test_cgroup.h), where alone the
// kit marks sockets. Needs root with CAP_NET_ADMIN.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/network_namespace.h"
#include "tests/support/test_cgroup.h"

namespace veq::test {

// What clients dial, and where the origin behind each listens.
inline constexpr const char* kOrigin = "198.51.100.10";
inline constexpr const char* kOriginHost = "203.0.113.10";
inline constexpr const char* kPassed = "198.51.100.20";
inline constexpr const char* kPassedHost = "203.0.113.20";
inline constexpr const char* kOrigin6 = "2001:db8:1::10";
inline constexpr const char* kOrigin6Host = "2001:db8::10";
inline constexpr std::uint16_t kTransparentPort = 7861;

class TransparentNetwork {
 public:
  // Enters the namespace and the cgroup and sets the NAT table up; null, with the reason in
  // `whyNot`, where one of them cannot be made.
  static std::unique_ptr<TransparentNetwork> Enter(std::string& whyNot);
  // Leaves the cgroup, then the namespace.
  ~TransparentNetwork() = default;
  TransparentNetwork(const TransparentNetwork&) = delete;
  TransparentNetwork& operator=(const TransparentNetwork&) = delete;

  // The NAT table that sends the dialled addresses on to the origins; false when nftables
  // refused it.
  static bool Reach();
  // The configuration's "transparent" member: on, its sockets marked in the cgroup; `more` goes
  // inside its object.
  std::string TransparentConfig(const std::string& more = "") const;
  // The event printer (the kit in a process of its own, as the service runs it) in transparent
  // mode, its configuration and state in `folder`, with the arguments after its name and its
  // output (both streams) in `output`. Returns once the kit is set up, its port in
  // `folder` + "port": its process id, -1 when it did not start.
  pid_t StartPrinter(const std::string& folder, const std::string& output,
                     const std::vector<std::string>& arguments = {}) const;

 private:
  TransparentNetwork(std::unique_ptr<NetworkNamespace> space, std::unique_ptr<TestCgroup> cgroup)
      : space_(std::move(space)), cgroup_(std::move(cgroup)) {}

  std::unique_ptr<NetworkNamespace> space_;
  std::unique_ptr<TestCgroup> cgroup_;
};

}  // namespace veq::test
