#pragma once
// Transparent mode in a network namespace and a cgroup of the test's own (transparent_network.h),
// with an origin behind each dialled address. Skipped where the test may not make a namespace,
// nftables tables and a cgroup (root with CAP_NET_ADMIN).

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tests/kit/network/kit_fixture.h"
#include "tests/kit/network/test_origin.h"
#include "tests/kit/network/transparent_network.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

// curl without any proxy, behind the command prefix (setpriv as another user, say) and with
// more of curl's options; its process id, exit code and body.
CurlResult DirectCurl(const TempDir& dir, const std::string& url,
                      const std::vector<std::string>& prefix = {},
                      const std::vector<std::string>& options = {});

// `nft list tables` in the namespace.
std::string NftTables();

class TransparentTest : public KitTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Transparent mode on, its sockets marked in the test's cgroup; `more` goes inside its object.
  std::string TransparentConfig(const std::string& more = "") const {
    return network_->TransparentConfig(more);
  }
  std::size_t ConnectRequestsTo(const std::string& remote) const;

  std::unique_ptr<TransparentNetwork> network_;
  std::unique_ptr<TestOrigin> origin4_;
  std::unique_ptr<TestOrigin> passedOrigin_;
  std::unique_ptr<TestOrigin> origin6_;
};

}  // namespace veq::test
