#include "core/install/hosts_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "foundation/exceptions.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

class HostsFileTest : public ::testing::Test {
 protected:
  std::string Read() const { return test::ReadFile(hosts_); }

  test::TempDir dir_;
  std::string hosts_ = dir_.Path() + "hosts";
};

TEST_F(HostsFileTest, TheLineIsMarkedAndNamesTheSelfHost) {
  EXPECT_EQ(SelfHostLine(), "192.0.2.1 local.tessaline.test # added by Tessaline");
}

TEST_F(HostsFileTest, PathLiesUnderTheSystemRoot) {
  const std::string root = dir_.Path() + "root";
  {
    test::ScopedEnv env("TESSALINE_SYSTEM_ROOT", root.c_str());
    EXPECT_EQ(HostsFilePath(), root + "/etc/hosts");
  }
  test::ScopedEnv env("TESSALINE_SYSTEM_ROOT", nullptr);
  EXPECT_EQ(HostsFilePath(), "/etc/hosts");
}

TEST_F(HostsFileTest, AddedOnceAndRemovedWithEveryOtherByteKept) {
  const std::string line = SelfHostLine();
  const struct {
    const char* name;
    std::string before;
    std::string added;  // after two adds
    std::string removed;
  } cases[] = {
      {"usual file", "127.0.0.1\tlocalhost\n::1 localhost\n",
       "127.0.0.1\tlocalhost\n::1 localhost\n" + line + "\n",
       "127.0.0.1\tlocalhost\n::1 localhost\n"},
      {"no final newline", "127.0.0.1 localhost", "127.0.0.1 localhost\n" + line + "\n",
       "127.0.0.1 localhost\n"},
      {"CR LF lines and comments", "# hosts\r\n127.0.0.1 localhost\r\n",
       "# hosts\r\n127.0.0.1 localhost\r\n" + line + "\n", "# hosts\r\n127.0.0.1 localhost\r\n"},
      {"empty file", "", line + "\n", ""},
      {"our line in the middle stays", "a\n" + line + "\nb\n", "a\n" + line + "\nb\n", "a\nb\n"},
      {"our line with CR LF stays", "a\r\n" + line + "\r\n", "a\r\n" + line + "\r\n", "a\r\n"},
      {"an older line of ours", "a\n10.0.0.1 old.example # added by Tessaline\n",
       "a\n" + line + "\n", "a\n"},
      {"ours twice", line + "\na\n" + line + "\n", "a\n" + line + "\n", "a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(hosts_, c.before);
    AddSelfHostLine(hosts_);
    AddSelfHostLine(hosts_);
    EXPECT_EQ(Read(), c.added);
    RemoveSelfHostLine(hosts_);
    EXPECT_EQ(Read(), c.removed);
  }
}

TEST_F(HostsFileTest, MissingFileIsCreatedReadableByEveryone) {
  AddSelfHostLine(hosts_);
  EXPECT_EQ(Read(), SelfHostLine() + "\n");
  EXPECT_EQ(fs::status(hosts_).permissions(), fs::perms(0644));
}

// Everyone resolves names through it: a file narrowed before (by an older version under the
// service's umask) is readable by everyone again once written.
TEST_F(HostsFileTest, AWrittenFileIsReadableByEveryoneAndAnUntouchedOneKeepsItsTime) {
  test::WriteFile(hosts_, "127.0.0.1 localhost\n");
  ::chmod(hosts_.c_str(), 0640);
  const auto written = fs::last_write_time(hosts_) - std::chrono::hours(1);
  fs::last_write_time(hosts_, written);
  RemoveSelfHostLine(hosts_);
  EXPECT_EQ(fs::last_write_time(hosts_), written) << "nothing of ours: not written";
  EXPECT_EQ(fs::status(hosts_).permissions(), fs::perms(0640));
  AddSelfHostLine(hosts_);
  EXPECT_EQ(fs::status(hosts_).permissions(), fs::perms(0644));
  fs::last_write_time(hosts_, written);
  AddSelfHostLine(hosts_);
  EXPECT_EQ(fs::last_write_time(hosts_), written) << "our line already there: not written";
}

TEST_F(HostsFileTest, AnUnreadableFileRaises) {
  fs::create_directories(hosts_);  // a folder where the file belongs
  EXPECT_THROW(AddSelfHostLine(hosts_), VeqOSException);
  EXPECT_THROW(RemoveSelfHostLine(hosts_), VeqOSException);
}

}  // namespace
}  // namespace veq
