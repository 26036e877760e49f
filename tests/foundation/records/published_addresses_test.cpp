// The proxy's addresses as published in the run folder for users outside the service's group.

#include "foundation/records/published_addresses.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/files/paths.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

// Gives each test its own run folder and points the environment variable at it. Members are built
// in declaration order, and each later one uses an earlier one: run_ needs dir_, and runEnv_ needs
// the text of run_.
class PublishedAddressesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needed before a test plants files, since some cases create entries in this folder directly.
    fs::create_directories(run_);
    TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
  }

  test::TempDir dir_;
  const std::string run_ = dir_.Path() + "run/";
  test::ScopedEnv runEnv_{"TESSALINE_RUN_DIR", run_.c_str()};
};

TEST_F(PublishedAddressesTest, EveryUserReadsWhatTheServiceWroteUntilItStops) {
  const std::vector<std::string> addresses{"http://127.0.0.1:7860", "http://[::1]:7860"};
  // Nothing has been published yet; a missing file reads as an empty list.
  EXPECT_EQ(ReadPublishedProxyAddresses(), std::vector<std::string>());
  PublishProxyAddresses(addresses);
  EXPECT_EQ(PublishedAddressesPath(), run_ + "proxy-addresses");
  EXPECT_EQ(test::ReadFile(PublishedAddressesPath()), "http://127.0.0.1:7860\nhttp://[::1]:7860\n");
  struct stat info {};
  ASSERT_EQ(stat(PublishedAddressesPath().c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions, so 0644 means the owner writes
  // and everybody reads.
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(ReadPublishedProxyAddresses(), addresses);
  // Publishing an empty list removes the file instead of leaving an empty one behind.
  PublishProxyAddresses({});
  EXPECT_FALSE(fs::exists(PublishedAddressesPath()));
}

TEST_F(PublishedAddressesTest, OnlyAddressesOfARegularFileAreRead) {
  const std::string other = dir_.Path() + "other";
  // Holds a well-formed address, so following the link in the second case would return it and fail
  // the test.
  test::WriteFile(other, "http://192.0.2.7:1\n");
  const struct {
    const char* name;
    std::function<void()> plant;
    std::vector<std::string> read;
  } kCases[] = {
      {"lines that are no address",
       [&] { test::WriteFile(PublishedAddressesPath(), "junk\nhttp://127.0.0.1:1\n"); },
       {"http://127.0.0.1:1"}},
      {"a link", [&] { fs::create_symlink(other, PublishedAddressesPath()); }, {}},
      {"a FIFO", [&] { mkfifo(PublishedAddressesPath().c_str(), 0644); }, {}},
      {"a folder", [&] { fs::create_directory(PublishedAddressesPath()); }, {}},
  };
  // The FIFO has no writer, so a reader that opened it in blocking mode would hang here.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.plant();
    EXPECT_EQ(ReadPublishedProxyAddresses(), c.read);
    // Frees the path for the next case. For the link this removes the link itself, not its target.
    fs::remove(PublishedAddressesPath());
  }
}

}  // namespace
}  // namespace veq
