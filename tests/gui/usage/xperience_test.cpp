// Usage events: the query in its order and encoded, the run counter and new visit of the first
// event, and nothing at all without the user's consent.

#include "gui/usage/xperience.h"

#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "foundation/files/paths.h"
#include "foundation/settings/reg_utils.h"
#include "foundation/settings/settings_component.h"
#include "tests/support/https_test_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

// The whole string is compared, so moving a parameter breaks the test as surely as changing one.
// The language holds "&x=1" to show why values are encoded: unencoded it would add a parameter x,
// while encoded it stays in dimension2 as English%26x%3D1.
TEST(XPerienceTest, TheQueryKeepsItsOrderAndEncodesEveryValue) {
  TUsageValues values;
  values.ClientId = "0123456789abcdef";
  values.Language = "English&x=1";
  values.AnyBlocked = true;
  values.Version = "1.2.3";
  values.Rand = 12345;
  values.NewVisit = true;
  values.Started = 5;
  const std::string query = TXPerience::BuildQuery("page", "popup / openMainClick", values);
  EXPECT_EQ(query,
            "idsite=1&rec=1&url=https%3A%2F%2Ftessaline.test%2Fapp%2Fpage&_id=0123456789abcdef"
            "&action_name=popup%20%2F%20openMainClick&rand=12345&apiv=1"
            "&dimension2=English%26x%3D1&dimension4=true&dimension3=x64"
            "&ua=Mozilla%2F5.0%20%28X11%3B%20Linux%20x86_64%29%20AppleWebKit%2F537.36%20%28KHTML"
            "%2C%20like%20Gecko%29%20Chrome%2F78.0.3904.108%20Safari%2F537.36"
            "&dimension1=1.2.3&new_visit=1&_idvc=5");
  // A later event leaves new_visit out altogether instead of sending 0, and an empty action
  // likewise drops action_name.
  values.NewVisit = false;
  const std::string later = TXPerience::BuildQuery("program", "", values);
  EXPECT_EQ(later.find("action_name"), std::string::npos);
  EXPECT_EQ(later.find("new_visit"), std::string::npos);
}

class XPerienceServerTest : public ::testing::Test {
 protected:
  // The visit state outlives a single test within the process. Without the reset, an event tracked
  // earlier would already have used up the new visit.
  XPerienceServerTest() {
    TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
    TXPerience::ResetVisit();
  }
  // Opens the registry anew on each call, so the tests see the stored value.
  std::string Started() {
    return OpenProductRegistry(rkUserProduct, false)->getRegSetting("started");
  }
  // Events go out asynchronously, so this runs the event loop until enough requests have arrived
  // or 30 seconds have passed.
  bool AwaitRequests(size_t count) {
    return QTest::qWaitFor([&] { return server_.Requests().size() >= count; }, 30000);
  }

  test::TempDir dir_;
  // HOME points into the temporary folder, so the run counter of the real user is not touched. It
  // is built after dir_, whose path it needs.
  test::ScopedEnv home_{"HOME", dir_.Path().c_str()};
  test::HttpsTestServer server_{test::HttpsTestServer::Transport::Plain,
                                [](const test::HttpRequest&) { return test::HttpResponse{}; }};
  // Directs the events to the loopback server, which therefore has to be declared first.
  test::ScopedEnv base_{std::string(kUsageStatsEnv).c_str(), server_.BaseUrl().c_str()};
};

TEST_F(XPerienceServerTest, TheFirstEventOfARunIsANewVisit) {
  // The first event raises the stored 4 to 5 and sends the new value as _idvc.
  OpenProductRegistry(rkUserProduct, false)->setRegSetting("started", "4");
  TSettingsComponent settings;
  ASSERT_TRUE(TXPerience::TrackExperience(settings, 0, "program", "init"));
  ASSERT_TRUE(AwaitRequests(1));
  EXPECT_EQ(Started(), "5");
  const std::string first = server_.Requests()[0].Target;
  EXPECT_EQ(first.rfind("/matomo.php?idsite=1&rec=1&url=", 0), 0u) << first;
  EXPECT_NE(first.find("&action_name=init&"), std::string::npos);
  // The second argument of TrackExperience feeds dimension4: 0 gives false here, and the 3 passed
  // with the next event gives true.
  EXPECT_NE(first.find("&dimension2=English&dimension4=false&"), std::string::npos);
  EXPECT_NE(first.find("&new_visit=1&_idvc=5"), std::string::npos);

  ASSERT_TRUE(TXPerience::TrackExperience(settings, 3, "page", "popup / openMainClick"));
  ASSERT_TRUE(AwaitRequests(2));
  const std::string second = server_.Requests()[1].Target;
  EXPECT_NE(second.find("&action_name=popup%20%2F%20openMainClick&"), std::string::npos);
  EXPECT_NE(second.find("&dimension4=true&"), std::string::npos);
  // The second event belongs to the same visit: new_visit is gone, and the counter stays at 5 both
  // in the query and in the registry.
  EXPECT_EQ(second.find("new_visit"), std::string::npos);
  EXPECT_NE(second.find("&_idvc=5"), std::string::npos);
  EXPECT_EQ(Started(), "5");
}

TEST_F(XPerienceServerTest, WithoutConsentNothingIsSentOrCounted) {
  OpenProductRegistry(rkUserProduct, false)->setRegSetting("started", "4");
  TSettingsComponent settings;
  settings.SetAnonymousData(false);
  // The refusal comes before the counter is touched, so a run without consent leaves the stored 4
  // as it was.
  EXPECT_FALSE(TXPerience::TrackExperience(settings, 0, "program", "init"));
  EXPECT_EQ(Started(), "4");
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace veq
