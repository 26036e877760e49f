// Page messages to the local server through the kit's explicit proxy, with the core started by its
// exports: a raw client tunnels to the self host and speaks WebSocket as a page of the test site,
// with the token of the manager's tag. The token comes only with a navigation's page, and the
// server answers it only where the program behind the proxied connection runs as a user who may
// change settings.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/support/core_site_test.h"
#include "tests/e2e/support/page_message.h"

namespace veq::test {
namespace {

using PageMessagesTest = CoreSiteTest;

TEST_F(PageMessagesTest, OnlyANavigationGetsTheTokenAndOnlyAMemberIsAnswered) {
  const std::string url = site_.HttpsUrl(TestSite::kIndex);
  // A fetch, another site's CORS request among them, gets the page edited but without the tag.
  for (const bool otherSite : {false, true}) {
    SCOPED_TRACE(otherSite ? "another site's" : "the site's own");
    std::vector<std::string> fields = {"-H", "Sec-Fetch-Dest: empty", "-H", "Sec-Fetch-Mode: cors"};
    if (otherSite) fields.insert(fields.end(), {"-H", "Origin: http://other.test"});
    const CurlTransfer fetched = GetOverTls(url, fields);
    EXPECT_EQ(fetched.ExitCode, 0) << fetched.Messages;
    EXPECT_EQ(fetched.Body.find("guid="), std::string::npos) << fetched.Body;
    EXPECT_EQ(fetched.Body.find("/manager.js"), std::string::npos) << fetched.Body;
  }
  const CurlTransfer page = GetOverTls(url, {"-H", "Sec-Fetch-Dest: document"});
  const std::size_t at = page.Body.find(" guid=\"");
  ASSERT_NE(at, std::string::npos) << page.Body;
  const std::string token = page.Body.substr(at + 7, 32);

  const PageRoute proxy{.Port = static_cast<std::uint16_t>(
                            std::stoi(core_.Proxy().substr(core_.Proxy().rfind(':') + 1)))};
  const std::string origin =
      "https://" + std::string(TestSite::kHost) + ":" + std::to_string(site_.HttpsPort());
  const std::string counter = R"({"client":"GUI","key":")" + token +
                              R"(","type":"counter","action":"get","domain":"test.example",)"
                              R"("requestId":"1"})";
  // The test's own user, root here, may change settings.
  const std::string answer = PageMessage(proxy, origin, counter);
  EXPECT_NE(answer.find(R"("result":true)"), std::string::npos) << answer;

  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const std::string rule = R"({"client":"GUI","key":")" + token +
                           R"(","type":"rules","action":"add","rule":"www.test.example##body",)"
                           R"("requestId":"2"})";
  // nobody, outside the service's group.
  constexpr uid_t kNobody = 65534;
  const int refused = AsUser({kNobody, kNobody, {}}, [&] {
    const std::string counted = PageMessage(proxy, origin, counter);
    const std::string stored = PageMessage(proxy, origin, rule);
    return counted == "" && stored == "" ? 0 : counted == "<no socket>" ? 3 : 2;
  });
  EXPECT_EQ(refused, 0) << "2: answered; 3: no socket through the proxy";
}

}  // namespace
}  // namespace veq::test
