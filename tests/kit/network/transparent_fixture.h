#pragma once
// Transparent mode in a network namespace of the test's own. The origins listen on addresses of
// the namespace's tun device, which are the machine's own there and so never diverted; clients
// dial TEST-NET-2 addresses instead, which a NAT table of the test's (run after the kit's) sends
// on to the origins: the kit sees connections to somewhere else, as on a real machine. The kit
// marks the sockets of the test's own cgroup (test_cgroup.h) alone. Skipped where the test may
// not make a namespace, nftables tables and a cgroup (root with CAP_NET_ADMIN).

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/kit/network/kit_fixture.h"
#include "tests/kit/network/test_origin.h"
#include "tests/support/network_namespace.h"
#include "tests/support/temp_dir.h"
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

// curl without any proxy, behind the command prefix (setpriv as another user, say); its process
// id, exit code and body.
CurlResult DirectCurl(const TempDir& dir, const std::string& url,
                      const std::vector<std::string>& prefix = {});

// `nft list tables` in the namespace.
std::string NftTables();

class TransparentTest : public KitTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Transparent mode on, its sockets marked in the test's cgroup; `more` goes inside its object.
  std::string TransparentConfig(const std::string& more = "") const;
  // The test's own table that sends the dialled addresses on to the origins; false when nftables
  // refused it.
  static bool Reach();
  std::size_t ConnectRequestsTo(const std::string& remote) const;

  std::unique_ptr<NetworkNamespace> space_;
  std::unique_ptr<TestCgroup> cgroup_;
  std::unique_ptr<TestOrigin> origin4_;
  std::unique_ptr<TestOrigin> passedOrigin_;
  std::unique_ptr<TestOrigin> origin6_;
};

}  // namespace veq::test
