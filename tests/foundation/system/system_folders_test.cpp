/*
 * Checks where system folders are looked up: below the root named by TESSALINE_SYSTEM_ROOT, or in
 * folders set by SetSystemFolders, which take precedence. SystemctlCommand follows the same
 * variable, so its commands act on the tree the folders point into.
 */
#include "foundation/system/system_folders.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

class SystemFoldersTest : public ::testing::Test {
 protected:
  // Folders that were set outlive a test body, so empty ones are put back to keep them out of the
  // next test.
  void TearDown() override { SetSystemFolders({}); }

  test::TempDir dir_;
};

TEST_F(SystemFoldersTest, DefaultsFollowTheSystemRoot) {
  const std::string root = dir_.Path() + "root";
  const struct {
    const char* name;
    const char* value;
    std::string prefix;
  } cases[] = {{"no root", nullptr, ""}, {"a root", root.c_str(), root}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScopedEnv env("TESSALINE_SYSTEM_ROOT", c.value);
    const TSystemFolders folders = SystemFolders();
    // The root is put in front as it is: "" gives /etc/xdg/autostart/, and a root of /r would give
    // /r/etc/xdg/autostart/.
    EXPECT_EQ(folders.AutostartDir, c.prefix + "/etc/xdg/autostart/");
    EXPECT_EQ(folders.UnitDirs, (std::vector<std::string>{c.prefix + "/etc/systemd/system/",
                                                          c.prefix + "/lib/systemd/system/"}));
    EXPECT_EQ(folders.PolkitRulesDir, c.prefix + "/etc/polkit-1/rules.d/");
  }
}

TEST_F(SystemFoldersTest, FoldersSetWinOverTheRoot) {
  test::ScopedEnv env("TESSALINE_SYSTEM_ROOT", (dir_.Path() + "root").c_str());
  const TSystemFolders previous =
      SetSystemFolders({.AutostartDir = "/a/", .UnitDirs = {"/u/"}, .PolkitRulesDir = "/p/"});
  // The return value holds only what was set earlier, not the folders derived from the root, which
  // is why handing it back restores the lookup.
  EXPECT_EQ(previous, TSystemFolders{});
  EXPECT_EQ(SystemFolders().AutostartDir, "/a/");
  EXPECT_EQ(SystemFolders().UnitDirs, std::vector<std::string>{"/u/"});
  // Setting the previous folders back follows the root again.
  EXPECT_EQ(SetSystemFolders(previous).AutostartDir, "/a/");
  EXPECT_EQ(SystemFolders().AutostartDir, dir_.Path() + "root/etc/xdg/autostart/");
}

TEST_F(SystemFoldersTest, SystemctlWorksOnTheRootsTreeOnly) {
  {
    test::ScopedEnv env("TESSALINE_SYSTEM_ROOT", nullptr);
    EXPECT_EQ(SystemctlCommand({"stop", "x.service"}),
              (std::vector<std::string>{"systemctl", "stop", "x.service"}));
  }
  const std::string root = dir_.Path() + "root";
  test::ScopedEnv env("TESSALINE_SYSTEM_ROOT", root.c_str());
  // The root option has to come before the verb and its arguments.
  EXPECT_EQ(SystemctlCommand({"stop", "x.service"}),
            (std::vector<std::string>{"systemctl", "--root=" + root, "stop", "x.service"}));
}

}  // namespace
}  // namespace veq
