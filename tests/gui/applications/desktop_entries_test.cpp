// Desktop entries: the group and keys read, the program an Exec line starts, the folders and the
// ids.

#include "gui/applications/desktop_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

class DesktopEntriesTest : public ::testing::Test {
 protected:
  DesktopEntriesTest() {
    fs::create_directories(bin_);
    for (const char* name : {"prog", "with space"}) {
      const std::string path = bin_ + name;
      test::WriteFile(path, "#!/bin/sh\n");
      chmod(path.c_str(), 0755);
    }
    test::WriteFile(bin_ + "plain-file", "not executable");
    fs::create_symlink(bin_ + "prog", bin_ + "link");
  }

  test::TempDir dir_;
  const std::string bin_ = fs::canonical(dir_.Path()).string() + "/bin/";
  test::ScopedEnv path_{"PATH", (bin_ + ":/usr/bin:/bin").c_str()};
};

TEST_F(DesktopEntriesTest, ExecLines) {
  const std::string prog = bin_ + "prog";
  const struct {
    std::string exec, path;
  } rows[] = {
      {"prog", prog},
      {"prog %U", prog},
      {"  prog   --new-window %u", prog},
      {"%U prog", prog},  // field codes dropped
      {prog + " %F", prog},
      {"link", prog},  // resolved with realpath
      {"\"" + bin_ + "with space\" %U", bin_ + "with space"},
      {"\"" + bin_ + "with\\ space\"", bin_ + "with space"},
      {"", ""},
      {"%U", ""},
      {"%U --new-window", ""},  // arguments only
      {"missing-program %U", ""},
      {"plain-file", ""},
      {"bin/prog", ""},  // relative paths are not program paths
      {bin_, ""},        // a folder
      {"sh -c \"prog %U\"", ""},
      {"/bin/sh " + prog, ""},
      {"env A=1 prog", ""},
      {"\"unterminated", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.exec);
    EXPECT_EQ(ResolveExec(row.exec), row.path);
  }
}

TEST_F(DesktopEntriesTest, ParsesTheDesktopEntryGroupOnly) {
  const auto entry = ParseDesktopEntry(
      "# comment\nName=Outside\n[Desktop Entry]\nName = Browser\nName[de]=Browser DE\n"
      "Comment=A\\sweb\\tbrowser\nIcon=browser-icon\nCategories=Network;WebBrowser;\n"
      "Exec=prog %U\nno equals sign\n[Desktop Action new]\nName=New Window\nExec=other\n");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->Name, "Browser");
  EXPECT_EQ(entry->Comment, "A web\tbrowser");
  EXPECT_EQ(entry->Icon, "browser-icon");
  EXPECT_EQ(entry->Categories, (std::vector<std::string>{"Network", "WebBrowser"}));
  EXPECT_EQ(entry->Exec, "prog %U");
  EXPECT_EQ(entry->Path, bin_ + "prog");

  for (const char* text : {"", "Name=x\n", "[Desktop Entry\nName=x", "\x01\x02\x03"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseDesktopEntry(text).has_value());
  }
  const auto bare = ParseDesktopEntry("[Desktop Entry]\n=\n==\nExec\n");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->Path, "");
}

TEST_F(DesktopEntriesTest, FoldersFollowTheEnvironment) {
  {
    test::ScopedEnv home("XDG_DATA_HOME", "/data/home");
    test::ScopedEnv dirs("XDG_DATA_DIRS", "/one:relative:/two/");
    EXPECT_EQ(UserApplicationsFolder(), "/data/home/applications/");
    EXPECT_EQ(SystemApplicationsFolders(),
              (std::vector<std::string>{"/one/applications/", "/two/applications/"}));
  }
  test::ScopedEnv home("XDG_DATA_HOME", nullptr);
  test::ScopedEnv user("HOME", "/home/someone");
  test::ScopedEnv dirs("XDG_DATA_DIRS", nullptr);
  EXPECT_EQ(UserApplicationsFolder(), "/home/someone/.local/share/applications/");
  EXPECT_EQ(SystemApplicationsFolders(), (std::vector<std::string>{"/usr/local/share/applications/",
                                                                   "/usr/share/applications/"}));
}

TEST_F(DesktopEntriesTest, IdsNameTheSubFolders) {
  const std::string folder = dir_.Path() + "applications/";
  fs::create_directories(folder + "vendor/sub");
  fs::create_directories(folder + "folder.desktop");
  test::WriteFile(folder + "top.desktop", "[Desktop Entry]\nName=Top\n");
  test::WriteFile(folder + "vendor/sub/deep.desktop", "[Desktop Entry]\nName=Deep\n");
  test::WriteFile(folder + "other.txt", "[Desktop Entry]\nName=Other\n");
  test::WriteFile(folder + "broken.desktop", "garbage");
  auto entries = ReadDesktopEntries(folder);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.Id < b.Id; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Id, "top.desktop");
  EXPECT_EQ(entries[1].Id, "vendor-sub-deep.desktop");
  EXPECT_EQ(entries[1].FilePath, folder + "vendor/sub/deep.desktop");
  EXPECT_TRUE(ReadDesktopEntries(dir_.Path() + "nowhere/").empty());
}

}  // namespace
}  // namespace veq
