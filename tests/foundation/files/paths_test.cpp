/*
 * The tests point TVEQPath::Initialize at a scratch folder and compare the strings in the global
 * Paths() with the layout they expect, then look on disk for what was created. The set-up runs
 * Initialize once before a test body; tests about environment variables or failures call it again,
 * which replaces the values Paths() returns. Variables therefore have to be set before Initialize
 * runs. The last tests cover helpers that turn a variable or a list name into a path and one that
 * empties the temp folder.
 */
#include "foundation/files/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/files/system_root.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

// A new fixture object, and with it a new scratch folder, is made for every test, so folders
// created by one test cannot satisfy the checks of another.
class PathsTest : public ::testing::Test {
 protected:
  // The folder is passed without a closing slash, while the tests expect DataDir to end in one:
  // Initialize has to add it.
  void SetUp() override { TVEQPath::Initialize(dataDir(), "/opt/tessaline"); }
  std::string dataDir() const { return root_.Path() + "data"; }

  test::TempDir root_;
};

TEST_F(PathsTest, LayoutUnderTheDataFolder) {
  const TVEQPaths& p = Paths();
  const std::string data = dataDir() + "/";
  EXPECT_EQ(p.DataDir, data);
  EXPECT_EQ(p.CommonAppDataDir, root_.Path());
  EXPECT_EQ(p.ConfigDir, data + "config/");
  EXPECT_EQ(p.FiltersDir, data + "config/filters/");
  EXPECT_EQ(p.SettingsFile, data + "config/app.json");
  EXPECT_EQ(p.WhitelistFile, data + "config/filters/veq-whitelist.txt");
  EXPECT_EQ(p.CustomRulesFile, data + "config/filters/custom.txt");
  EXPECT_EQ(p.ServiceLogFile, data + "logs/service.log");
  EXPECT_EQ(p.AppDir, "/opt/tessaline/");
  EXPECT_EQ(p.ResourcesDir, "/opt/tessaline/resources/");
  EXPECT_EQ(p.GuiExeFile, "/opt/tessaline/TessalineGUI");
  EXPECT_EQ(p.ServiceExeFile, "/opt/tessaline/TessalineService");
  EXPECT_EQ(p.WindowsDir, "");
  EXPECT_EQ(p.UsersDir, "/home");
  EXPECT_EQ(p.RootHomeDir, "/root");
}

TEST_F(PathsTest, InitializeCreatesTheDataFolders) {
  for (const std::string& dir :
       {Paths().DataDir, Paths().ConfigDir, Paths().LogsDir, Paths().TempDir, Paths().SSLDir,
        Paths().LocalDir, Paths().FiltersDir}) {
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
  }
  EXPECT_FALSE(fs::exists(Paths().ResourcesDir));
}

TEST_F(PathsTest, FolderCreationStopsSilentlyAtTheFirstFailure) {
  const std::string blocked = root_.Path() + "blocked";
  fs::create_directories(blocked);
  // The plain file takes the name of the logs folder, so creating that folder fails. config/ comes
  // earlier in the order and exists afterwards, while temp/ and config/filters/ come later and are
  // skipped.
  test::WriteFile(blocked + "/logs", "a file where a folder belongs");
  TVEQPath::Initialize(blocked, "/opt/tessaline");
  EXPECT_TRUE(fs::is_directory(blocked + "/config"));
  EXPECT_FALSE(fs::exists(blocked + "/temp"));  // after the failed logs/
  EXPECT_FALSE(fs::exists(blocked + "/config/filters"));
}

TEST_F(PathsTest, DataFolderComesFromTheEnvironment) {
  const std::string other = root_.Path() + "from-env";
  test::ScopedEnv env("TESSALINE_DATA_DIR", other.c_str());
  TVEQPath::Initialize();
  EXPECT_EQ(Paths().DataDir, other + "/");
  EXPECT_TRUE(fs::is_directory(other + "/config/filters"));
  // Initialize got no program folder here, so AppDir has to be the folder of the running
  // executable, which /proc/self/exe links to.
  EXPECT_EQ(Paths().AppDir, fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

TEST_F(PathsTest, RunFolderFromTheEnvironmentAndNotCreated) {
  {
    // A null value removes the variable for the length of this block, so a value set in the
    // developer's shell cannot change the default under test.
    test::ScopedEnv unset("TESSALINE_RUN_DIR", nullptr);
    TVEQPath::Initialize(dataDir(), "/opt/tessaline");
    EXPECT_EQ(Paths().RunDir, "/run/tessaline/");
  }
  const std::string run = root_.Path() + "run";
  test::ScopedEnv env("TESSALINE_RUN_DIR", run.c_str());
  TVEQPath::Initialize(dataDir(), "/opt/tessaline");
  EXPECT_EQ(Paths().RunDir, run + "/");
  EXPECT_FALSE(fs::exists(run));
}

TEST_F(PathsTest, SystemLocationsLieUnderTheSystemRoot) {
  const struct {
    const char* value;
    std::string root;
  } cases[] = {
      {nullptr, ""}, {"", ""}, {"/", ""}, {"/tmp/sys", "/tmp/sys"}, {"/tmp/sys//", "/tmp/sys"},
  };
  for (const auto& c : cases) {
    // A null pointer cannot be used as the trace text, hence the word for the unset case.
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    test::ScopedEnv env("TESSALINE_SYSTEM_ROOT", c.value);
    TVEQPath::Initialize(dataDir(), "/opt/tessaline");
    // Closing slashes are cut from the root, so "/" becomes the empty string and "/tmp/sys//"
    // becomes "/tmp/sys". Paths are then built by plain joining: "/tmp/sys" and "/etc/hosts" give
    // "/tmp/sys/etc/hosts".
    EXPECT_EQ(SystemRoot(), c.root);
    EXPECT_EQ(SystemPath("/etc/hosts"), c.root + "/etc/hosts");
    EXPECT_EQ(Paths().UsersDir, c.root + "/home");
    EXPECT_EQ(Paths().RootHomeDir, c.root + "/root");
    EXPECT_EQ(Paths().DataDir, dataDir() + "/") << "the data folder has its own variable";
  }
}

TEST_F(PathsTest, GetEnvPath) {
  test::ScopedEnv set("VEQ_TEST_PATH", "/some/where");
  test::ScopedEnv slash("VEQ_TEST_SLASH", "/some/where/");
  test::ScopedEnv unset("VEQ_TEST_UNSET", nullptr);
  EXPECT_EQ(TVEQPath::getEnvPath("VEQ_TEST_PATH"), "/some/where/");
  EXPECT_EQ(TVEQPath::getEnvPath("VEQ_TEST_SLASH"), "/some/where/");
  // An unset variable counts as empty text, and the closing slash is still added, which leaves
  // "/".
  EXPECT_EQ(TVEQPath::getEnvPath("VEQ_TEST_UNSET"), "/");
}

TEST_F(PathsTest, NormalizedFilterPath) {
  EXPECT_EQ(TVEQPath::GetNormalizedFilterPath("My List 1"), Paths().FiltersDir + "MyList1.txt");
  // Slashes are dropped but dots stay, so "../../etc/passwd" shrinks to the single file name
  // "....etcpasswd.txt" inside the filters folder.
  EXPECT_EQ(TVEQPath::GetNormalizedFilterPath("../../etc/passwd"),
            Paths().FiltersDir + "....etcpasswd.txt");
  // When no character of the name survives, the answer is empty and not a bare ".txt", so callers
  // can tell that there is no usable path.
  EXPECT_EQ(TVEQPath::GetNormalizedFilterPath("!! ##"), "");
  EXPECT_EQ(TVEQPath::GetNormalizedFilterPath(""), "");
}

TEST_F(PathsTest, CleanTempFolderKeepsSubFolders) {
  const std::string temp = Paths().TempDir;
  test::WriteFile(temp + "a.sys", "x");
  test::WriteFile(temp + ".hidden", "x");
  fs::create_directories(temp + "sub");
  test::WriteFile(temp + "sub/inner", "x");
  TVEQPath::CleanTempFolder();
  EXPECT_FALSE(fs::exists(temp + "a.sys"));
  EXPECT_FALSE(fs::exists(temp + ".hidden"));
  EXPECT_TRUE(fs::exists(temp + "sub/inner"));

  fs::remove_all(temp);
  TVEQPath::CleanTempFolder();  // a missing folder is no error
}

}  // namespace
}  // namespace veq
