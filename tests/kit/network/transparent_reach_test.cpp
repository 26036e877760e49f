// A listed program reaches through the kit what it would reach directly (transparent_fixture.h).
// The kit accepts the program's connect before the site answers, so when the address it dialled
// refuses or never answers, the kit tries the name the program sent at the name's other
// addresses, IPv6 first, and resets the program at once when every address refuses.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "kit/network/network_kit.h"
#include "tests/http/headless_chromium.h"
#include "tests/kit/network/transparent_fixture.h"
#include "tests/support/network_namespace.h"

namespace veq::test {
namespace {

// Sites of the namespace's own whose port 80 refuses (a reset) or never answers.
constexpr const char* kRefusing6 = "2001:db8:1::30";
constexpr const char* kSilent6 = "2001:db8:1::31";
constexpr const char* kRefusing4 = "198.51.100.30";
constexpr const char* kName = "dual.test";
// curl's "Recv failure": the connection was reset.
constexpr int kCurlReset = 56;

class TransparentReachTest : public TransparentTest {
 protected:
  void SetUp() override {
    TransparentTest::SetUp();
    if (network_ == nullptr) return;
    ASSERT_EQ(NetworkNamespace::Run(
                  {"nft", std::string("table inet test_sites { chain out { type filter hook "
                                      "output priority 0; ip6 daddr ") +
                              kRefusing6 + " tcp dport 80 reject with tcp reset; ip6 daddr " +
                              kSilent6 + " tcp dport 80 drop; ip daddr " + kRefusing4 +
                              " tcp dport 80 reject with tcp reset; }; }"}),
              0);
  }

  // The name has these addresses, in this order, for the kit.
  static void NameHas(const std::vector<std::string>& addresses) {
    kit::TNetworkKit::Instance().Resolver().SetSystemResolver([addresses](const std::string& host) {
      std::vector<kit::TIpAddress> found;
      if (host != kName) return found;
      for (const std::string& address : addresses)
        found.push_back(*kit::TIpAddress::Parse(address));
      return found;
    });
  }
};

TEST_F(TransparentReachTest, AFailedAddressFallsBackToTheNamesOthers) {
  StartKit(TransparentConfig());
  const struct Case {
    const char* what;
    const char* dialled;
    std::vector<std::string> addresses;
    const TestOrigin* answers;  // null: none does
  } cases[] = {
      {"its IPv6 address refuses", kRefusing6, {kRefusing6, kOrigin}, origin4_.get()},
      {"IPv6 before IPv4", kRefusing6, {kOrigin, kRefusing6, kOrigin6}, origin6_.get()},
      {"its IPv6 address is silent", kSilent6, {kSilent6, kOrigin}, origin4_.get()},
      {"every address refuses", kRefusing6, {kRefusing6, kRefusing4}, nullptr},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    NameHas(c.addresses);
    const std::string target = "/case" + std::to_string(i);
    const std::string url = std::string("http://") + kName + target;
    const auto start = std::chrono::steady_clock::now();
    const CurlResult curl =
        DirectCurl(dir_, url, {}, {"--resolve", std::string(kName) + ":80:[" + c.dialled + "]"});
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.answers != nullptr) {
      EXPECT_EQ(curl.Body, c.answers->BodyFor(target));
      // A silent address is given up in about the time a client gives a connect, not the
      // kernel's minutes.
      EXPECT_LT(took, std::chrono::seconds(20));
    } else {
      // A reset, as the site's own refusal, and at once: the program's own fallback runs.
      EXPECT_EQ(curl.ExitCode, kCurlReset);
      EXPECT_EQ(curl.Body, "");
      EXPECT_LT(took, std::chrono::seconds(3));
    }
  }
}

// Chromium has the IPv6 address alone here, so only the kit's fallback can reach the site.
TEST_F(TransparentReachTest, AListedChromiumLoadsASiteWhoseIPv6AddressRefuses) {
  StartKit(TransparentConfig());
  NameHas({kRefusing6, kOrigin});
  const TempDir home;
  const TProcessResult chromium =
      RunChromium(home.Path(), std::string("http://") + kName + "/page", {"--dump-dom"}, "",
                  std::string("MAP ") + kName + " [" + kRefusing6 + "], ");
  EXPECT_NE(chromium.Output.find(origin4_->BodyFor("/page")), std::string::npos) << chromium.Output;
}

}  // namespace
}  // namespace veq::test
