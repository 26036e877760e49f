#include "platform/certs/browser_policies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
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

// What only root can plant where the policies lie, refused all the same: nothing blocks, follows a
// link or reads more than a policy holds, nothing there changes (the linked folder keeps its
// mode), and the other browser still gets its policy.
TEST_F(BrowserPoliciesTest, PlantedPolicyFilesAreLeftAlone) {
  const std::string firefox = dir_.Path() + "firefox";
  const std::string folder = firefox + "/policies";
  const std::string elsewhere = dir_.Path() + "elsewhere";
  const struct {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"a FIFO",
       [&] {
         fs::create_directories(folder);
         ASSERT_EQ(::mkfifo(files_.Firefox.c_str(), 0644), 0);
       }},
      {"a link to a file",
       [&] {
         test::WriteFile(elsewhere + "/policies.json", "{}");
         fs::create_directories(folder);
         fs::create_symlink(elsewhere + "/policies.json", files_.Firefox);
       }},
      {"larger than a policy",
       [&] {
         test::WriteFile(files_.Firefox, "{" + std::string(std::size_t{2} << 20, ' ') + "}");
       }},
      {"in a linked folder",
       [&] {
         fs::create_directories(firefox);
         fs::create_directory_symlink(elsewhere, folder);
       }},
  };
  // Every entry but Chromium's, with its type, mode, size and time.
  const auto snapshot = [&] {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
      if (entry.path().string().find("chromium") != std::string::npos) continue;
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      entries[entry.path().string()] =
          std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
          std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return entries;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(firefox);
    fs::remove_all(elsewhere);
    fs::remove_all(dir_.Path() + "chromium");
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms(0700));
    c.plant();
    const auto before = snapshot();
    EXPECT_FALSE(ApplyBrowserPolicies(files_, ownFolder_, roots_));
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(fs::exists(files_.Chromium));
  }
}

}  // namespace
}  // namespace veq
