// The single-instance name: a socket in a folder of the user's own, held by one copy at a time,
// found by the root service only where the folder, the listener and its program are a user's
// own desktop program's.

#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/file_io.h"
#include "tests/support/instance_folders.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

std::string ThisProgram() { return fs::canonical("/proc/self/exe").string(); }

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make folders of other users";
    // Other users pass through to their folders.
    chmod(dir_.Path().c_str(), 0711);
  }

  test::TempDir dir_;
  const std::string run_ = dir_.Path() + "run/user";
  const std::string tmp_ = dir_.Path() + "tmp";
  test::ScopedEnv root_{"TESSALINE_SYSTEM_ROOT", dir_.Path().c_str()};
};

TEST_F(SingleInstanceTest, TheFirstHoldsTheNameAndProbesNeverTakeIt) {
  const std::string folder = run_ + "/" + std::to_string(getuid());
  test::MakeFolder(folder, getuid(), 0700);
  const std::string path = folder + "/" + std::string(kSingleInstanceName);
  EXPECT_FALSE(TSingleInstance::IsActive(path));
  EXPECT_EQ(TSingleInstance::Holder(path), std::nullopt);
  TSingleInstance first;
  ASSERT_EQ(first.Acquire(path), TAcquireResult::Acquired);
  const auto holder = TSingleInstance::Holder(path);
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->Uid, getuid());
  EXPECT_EQ(holder->Pid, getpid());
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(TSingleInstance::IsActive(path));  // past the backlog
  TSingleInstance second;
  EXPECT_EQ(second.Acquire(path), TAcquireResult::InUse);
  first.Release();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(second.Acquire(path), TAcquireResult::Acquired);
}

TEST_F(SingleInstanceTest, ASocketLeftByACopyThatEndedIsReplaced) {
  test::MakeFolder(run_, getuid(), 0700);
  const std::string path = run_ + "/" + std::string(kSingleInstanceName);
  {
    // Bound and never removed, as a copy that was killed leaves it.
    const test::ForeignListener dead(path, getuid());
    ASSERT_TRUE(dead.Listening());
  }
  ASSERT_TRUE(fs::exists(path));
  TSingleInstance instance;
  EXPECT_EQ(instance.Acquire(path), TAcquireResult::Acquired);
  EXPECT_TRUE(TSingleInstance::IsActive(path));
}

TEST_F(SingleInstanceTest, TheUsersFolderIsTheRuntimeFolderOnlyWhenItIsPrivate) {
  const std::string fallback = tmp_ + "/tessaline-" + std::to_string(getuid());
  fs::create_directories(tmp_);
  fs::create_directories(dir_.Path() + "real");
  fs::create_symlink(dir_.Path() + "real", dir_.Path() + "link");
  const struct {
    const char* name;
    const char* runtime;  // under the temporary folder; null: unset
    uid_t owner;
    mode_t mode;
    bool used;
  } kCases[] = {
      {"the user's own, 0700", "xdg", getuid(), 0700, true},
      {"another user's", "xdg", test::kNobody, 0700, false},
      {"open to the group", "xdg", getuid(), 0750, false},
      {"open to everyone", "xdg", getuid(), 0777, false},
      {"a link to a private folder", "link", getuid(), 0700, false},
      {"unset", nullptr, getuid(), 0700, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string runtime = dir_.Path() + (c.runtime ? c.runtime : "");
    if (c.runtime) test::MakeFolder(runtime, c.owner, c.mode);
    const test::ScopedEnv xdg("XDG_RUNTIME_DIR", c.runtime ? (runtime + "/").c_str() : nullptr);
    EXPECT_EQ(UserInstanceFolder(), c.used ? runtime : fallback);
    if (!c.used) {
      EXPECT_TRUE(IsPrivateFolder(fallback, getuid()));
    }
  }
  // A fallback another user made first is not the user's: no name is held there.
  fs::remove_all(fallback);
  test::MakeFolder(fallback, test::kNobody, 0700);
  const test::ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(UserInstanceFolder(), "");
  TSingleInstance instance;
  EXPECT_EQ(instance.Acquire(), TAcquireResult::Failed);
}

TEST_F(SingleInstanceTest, OnlyAUsersOwnDesktopProgramCounts) {
  const std::string name = "/" + std::string(kSingleInstanceName);
  const std::string mine = run_ + "/" + std::to_string(getuid());
  const std::string nobodys = run_ + "/" + std::to_string(test::kNobody);
  const std::string fallback = tmp_ + "/tessaline-" + std::to_string(getuid());
  const std::string elsewhere = dir_.Path() + "elsewhere";
  test::MakeFolder(run_, 0, 0711);
  test::MakeFolder(tmp_, 0, 0711);
  test::MakeFolder(nobodys, test::kNobody, 0700);
  test::MakeFolder(elsewhere, test::kNobody, 0711);
  const std::string otherProgram = dir_.Path() + "TessalineGUI";
  test::WriteFile(otherProgram, "not the desktop program");

  // Another user's program on its own name, and on a socket the user's folder links to.
  const test::ForeignListener stranger(nobodys + name, test::kNobody);
  const test::ForeignListener linked(elsewhere + name, test::kNobody);
  ASSERT_TRUE(stranger.Listening());
  ASSERT_TRUE(linked.Listening());
  // The stranger's program is this one, so only the program's path tells it apart.
  EXPECT_TRUE(TSingleInstance::AnyUserActive(run_, tmp_, ThisProgram()));
  EXPECT_FALSE(TSingleInstance::AnyUserActive(run_, tmp_, otherProgram));
  chmod(nobodys.c_str(), 0755);
  EXPECT_FALSE(TSingleInstance::AnyUserActive(run_, tmp_, ThisProgram()));

  const struct {
    const char* name;
    std::string folder;
    uid_t owner;
    mode_t mode;
    bool linkToStranger;
    bool counted;
  } kCases[] = {
      {"the user's program in the user's runtime folder", mine, getuid(), 0700, false, true},
      {"in the fallback folder", fallback, getuid(), 0700, false, true},
      {"a folder that another user owns", mine, test::kNobody, 0700, false, false},
      {"a folder open to others", mine, getuid(), 0701, false, false},
      {"a link to another user's socket", mine, getuid(), 0700, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::MakeFolder(c.folder, getuid(), 0700);
    TSingleInstance instance;
    if (c.linkToStranger) {
      fs::create_symlink(elsewhere + name, c.folder + name);
    } else {
      ASSERT_EQ(instance.Acquire(c.folder + name), TAcquireResult::Acquired);
    }
    test::MakeFolder(c.folder, c.owner, c.mode);
    EXPECT_EQ(TSingleInstance::AnyUserActive(run_, tmp_, ThisProgram()), c.counted);
    instance.Release();
    fs::remove_all(c.folder);
  }
  EXPECT_FALSE(TSingleInstance::AnyUserActive(run_, tmp_, ThisProgram()));
}

TEST_F(SingleInstanceTest, TheServiceLooksUnderTheSystemRootForTheChosenProgram) {
  const std::string folder = run_ + "/" + std::to_string(getuid());
  test::MakeFolder(folder, getuid(), 0700);
  TSingleInstance instance;
  ASSERT_EQ(instance.Acquire(folder + "/" + std::string(kSingleInstanceName)),
            TAcquireResult::Acquired);
  {
    const test::ScopedEnv program("TESSALINE_GUI_PROGRAM", ThisProgram().c_str());
    EXPECT_TRUE(TSingleInstance::AnyUserActive());
  }
  const test::ScopedEnv program("TESSALINE_GUI_PROGRAM", (dir_.Path() + "missing").c_str());
  EXPECT_FALSE(TSingleInstance::AnyUserActive());
}

}  // namespace
}  // namespace veq
