#include "platform/certs/browser_policies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "foundation/text/base64.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class BrowserPoliciesTest : public ::testing::Test {
 protected:
  std::string Own(const char* name) const { return dir_.Path() + "own/" + name; }
  Json Firefox() const { return Json::parse(test::ReadFile(files_.Firefox)); }

  test::TempDir dir_;
  TBrowserPolicyFiles files_{dir_.Path() + "firefox/policies/policies.json",
                             dir_.Path() + "chromium/policies/managed/ours.json"};
  std::string ownFolder_ = dir_.Path() + "own/";
  std::vector<TPolicyRoot> roots_{{Own("a.crt"), "first root"}, {Own("b.crt"), "second root"}};
};

TEST_F(BrowserPoliciesTest, BothPoliciesNameTheRootsAndGoWithThem) {
  ASSERT_TRUE(ApplyBrowserPolicies(files_, ownFolder_, roots_));
  EXPECT_EQ(Firefox(), Json::parse(R"({"policies": {"Certificates": {"Install": [")" +
                                   Own("a.crt") + R"(", ")" + Own("b.crt") + R"("]}}})"));
  EXPECT_EQ(Json::parse(test::ReadFile(files_.Chromium)),
            Json({{"CACertificates", {EncodeBase64("first root"), EncodeBase64("second root")}}}));
  EXPECT_EQ(fs::status(files_.Firefox).permissions(), fs::perms(0644));
  EXPECT_EQ(fs::status(files_.Chromium).permissions(), fs::perms(0644));

  ASSERT_TRUE(ApplyBrowserPolicies(files_, ownFolder_, {}));
  EXPECT_FALSE(fs::exists(files_.Firefox)) << "nothing else was in it";
  EXPECT_FALSE(fs::exists(files_.Chromium));
}

// The administrator's policies, and certificates of others, stay as they were.
TEST_F(BrowserPoliciesTest, FirefoxKeepsWhatIsNotOurs) {
  const std::string others =
      R"({"policies": {"DisableTelemetry": true, "Certificates": {"ImportEnterpriseRoots": true,
          "Install": ["/srv/corp.crt", ")" +
      Own("old.crt") + R"("]}}, "comment": "by the admin"})";
  const struct {
    const char* name;
    std::vector<TPolicyRoot> roots;
    std::vector<std::string> install;  // empty: no "Install"
  } cases[] = {
      {"ours replaced", roots_, {"/srv/corp.crt", Own("a.crt"), Own("b.crt")}},
      {"ours removed", {}, {"/srv/corp.crt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(files_.Firefox, others);
    ASSERT_TRUE(ApplyBrowserPolicies(files_, ownFolder_, c.roots));
    Json expected = Json::parse(others);
    expected["policies"]["Certificates"]["Install"] = c.install;
    EXPECT_EQ(Firefox(), expected);
  }

  // Only our entries: the rest of the file stays when they go.
  test::WriteFile(files_.Firefox, R"({"policies": {"Certificates": {"Install": [")" + Own("a.crt") +
                                      R"("]}, "DisableTelemetry": true}})");
  ASSERT_TRUE(ApplyBrowserPolicies(files_, ownFolder_, {}));
  EXPECT_EQ(Firefox(), Json::parse(R"({"policies": {"DisableTelemetry": true}})"));
}

TEST_F(BrowserPoliciesTest, AFileThatIsNoObjectIsLeftAlone) {
  for (const char* text : {"{ not json", "[1, 2]", "\"text\""}) {
    SCOPED_TRACE(text);
    test::WriteFile(files_.Firefox, text);
    EXPECT_FALSE(ApplyBrowserPolicies(files_, ownFolder_, roots_));
    EXPECT_EQ(test::ReadFile(files_.Firefox), text);
    EXPECT_TRUE(fs::exists(files_.Chromium)) << "the other browser still gets its policy";
  }
}

TEST_F(BrowserPoliciesTest, UnchangedPoliciesAreNotWrittenAgain) {
  ASSERT_TRUE(ApplyBrowserPolicies(files_, ownFolder_, roots_));
  const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const std::string& file : {files_.Firefox, files_.Chromium}) {
    fs::last_write_time(file, earlier);
  }
  ASSERT_TRUE(ApplyBrowserPolicies(files_, ownFolder_, roots_));
  EXPECT_EQ(fs::last_write_time(files_.Firefox), earlier);
  EXPECT_EQ(fs::last_write_time(files_.Chromium), earlier);
}

}  // namespace
}  // namespace veq
