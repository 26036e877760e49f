// The single-instance name: a socket in a folder of the user's own, held by one copy at a time,
// found by the root service only where the folder, the listener and its program are a user's
// own desktop program's. The user here is root, whose home is the root home given.

#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/files/paths.h"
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
    test::MakeFolder(homes_, 0, 0711);
    test::MakeFolder(rootHome_, getuid(), 0700);
  }

  bool AnyUserActive(const std::string& program) {
    return TSingleInstance::AnyUserActive(run_, homes_, rootHome_, program);
  }

  test::TempDir dir_;
  const std::string run_ = dir_.Path() + "run/user";
  const std::string tmp_ = dir_.Path() + "tmp";
  const std::string homes_ = dir_.Path() + "home";
  const std::string rootHome_ = dir_.Path() + "root";
  const std::string fallback_ = rootHome_ + "/.cache/tessaline";
  test::ScopedEnv root_{"TESSALINE_SYSTEM_ROOT", dir_.Path().c_str()};
  test::ScopedEnv home_{"HOME", rootHome_.c_str()};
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
    EXPECT_EQ(UserInstanceFolder(), c.used ? runtime : fallback_);
    if (!c.used) {
      EXPECT_TRUE(IsPrivateFolder(fallback_, getuid()));
    }
  }
  const test::ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
  // The promotions' cache below it may have left the folder open to others: it is closed again.
  chmod(fallback_.c_str(), 0755);
  EXPECT_EQ(UserInstanceFolder(), fallback_);
  EXPECT_TRUE(IsPrivateFolder(fallback_, getuid()));
  // A folder of the way that is another user's is not the user's: no name is held there.
  fs::remove_all(rootHome_ + "/.cache");
  test::MakeFolder(rootHome_ + "/.cache", test::kNobody, 0777);
  EXPECT_EQ(UserInstanceFolder(), "");
  TSingleInstance instance;
  EXPECT_EQ(instance.Acquire(), TAcquireResult::Failed);
}

TEST_F(SingleInstanceTest, AnotherUsersSquatInTheTemporaryFolderLeavesTheUserItsName) {
  // The user has no runtime folder of its own; another user came first to the name the shared
  // temporary folder would give it.
  const test::ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
  const test::ScopedEnv tmp("TMPDIR", tmp_.c_str());
  test::MakeFolder(tmp_, 0, 01777);
  const std::string squat = tmp_ + "/tessaline-" + std::to_string(getuid());
  const struct {
    const char* name;
    test::Squat kind;
  } kCases[] = {
      {"a folder", test::Squat::Folder},
      {"an open folder", test::Squat::OpenFolder},
      {"a file", test::Squat::File},
      {"a link", test::Squat::Link},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::PlantSquat(squat, c.kind, test::kNobody);
    TSingleInstance first;
    ASSERT_EQ(first.Acquire(), TAcquireResult::Acquired);
    EXPECT_EQ(UserInstanceFolder(), fallback_);
    EXPECT_TRUE(AnyUserActive(ThisProgram()));
    TSingleInstance second;
    EXPECT_EQ(second.Acquire(), TAcquireResult::InUse);
    first.Release();
    EXPECT_FALSE(AnyUserActive(ThisProgram()));
    fs::remove_all(squat);
    fs::remove_all(squat + ".target");
  }
}

TEST_F(SingleInstanceTest, OnlyAUsersOwnDesktopProgramCounts) {
  const std::string name = "/" + std::string(kSingleInstanceName);
  const std::string mine = run_ + "/" + std::to_string(getuid());
  const std::string nobodys = run_ + "/" + std::to_string(test::kNobody);
  const std::string elsewhere = dir_.Path() + "elsewhere";
  test::MakeFolder(run_, 0, 0711);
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
  EXPECT_TRUE(AnyUserActive(ThisProgram()));
  EXPECT_FALSE(AnyUserActive(otherProgram));
  chmod(nobodys.c_str(), 0755);
  EXPECT_FALSE(AnyUserActive(ThisProgram()));
  // The same stranger in its home's folder; and in a folder of its home that the user owns.
  const std::string nobodysHome = homes_ + "/nobody";
  test::MakeFolder(nobodysHome + "/.cache", test::kNobody, 0700);
  test::MakeFolder(nobodysHome, test::kNobody, 0711);
  const std::string nobodysCache = nobodysHome + "/.cache/tessaline";
  test::MakeFolder(nobodysCache, test::kNobody, 0711);
  {
    const test::ForeignListener home(nobodysCache + name, test::kNobody);
    ASSERT_TRUE(home.Listening());
    chmod(nobodysCache.c_str(), 0700);
    EXPECT_TRUE(AnyUserActive(ThisProgram()));
    ASSERT_EQ(chown(nobodysCache.c_str(), getuid(), getuid()), 0);
    EXPECT_FALSE(AnyUserActive(ThisProgram()));
  }
  fs::remove_all(nobodysHome);

  const struct {
    const char* name;
    std::string folder;
    uid_t owner;
    mode_t mode;
    bool linkToStranger;
    bool counted;
  } kCases[] = {
      {"the user's program in the user's runtime folder", mine, getuid(), 0700, false, true},
      {"in the home's folder", fallback_, getuid(), 0700, false, true},
      {"in the home's folder open to others", fallback_, getuid(), 0705, false, false},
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
    EXPECT_EQ(AnyUserActive(ThisProgram()), c.counted);
    instance.Release();
    fs::remove_all(c.folder);
  }
  EXPECT_FALSE(AnyUserActive(ThisProgram()));
}

TEST_F(SingleInstanceTest, TheServiceLooksUnderTheSystemRootForTheChosenProgram) {
  TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
  const std::string runtime = run_ + "/" + std::to_string(getuid());
  test::MakeFolder(runtime, getuid(), 0700);
  for (const std::string& folder : {runtime, fallback_}) {
    SCOPED_TRACE(folder);
    if (folder == fallback_) test::MakeFolder(rootHome_ + "/.cache", getuid(), 0700);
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
}

}  // namespace
}  // namespace veq
