// The update roads against a loopback endpoint with a test key: only newer (or repairing),
// verified packages are installed; manifest text never becomes a path.

#include "gui/updates/updater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/settings/settings_component.h"
#include "foundation/system/process_utils.h"
#include "gui/ipc/ipc_client.h"
#include "gui/seams/prompter.h"
#include "tests/gui/fake_prompter.h"
#include "tests/gui/recording_elevation.h"
#include "tests/gui/updates/update_server.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

// Each test gets a fresh data folder, program folder and update server. The members stand below
// the constructor but are built before its body runs, so dir_.Path() can already be used there.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
    std::filesystem::create_directories(Paths().AppDir);
    // Empty files are enough here, because the tests depend on their presence and not on their
    // content. If one is missing, the build's own version counts as due again, as the repair case
    // below shows.
    for (const char* file : {"TessalineGUI", "TessalineService", "libveqnetfilterdrv.so",
                             "libveqnetworkdrv.so", "libveqcore.so"}) {
      test::WriteFile(Paths().AppDir + file, "");
    }
  }

  // The JSON is joined without escaping, so neither argument may contain a quote or a backslash.
  // Slashes and dots pass through unchanged, which the "1.2/../x" case relies on.
  std::string Manifest(const std::string& version, const std::string& url) const {
    return R"({"version":")" + version + R"(","url":")" + url + R"("})";
  }

  test::TempDir dir_;
  test::UpdateServer server_;
};

TEST_F(UpdaterTest, OnlyVerifiedPackagesThatAreDueAreInstalled) {
  const std::string own = TFileUtils::GetBuildInfoAsString();
  struct Case {
    const char* name;
    std::string version;
    const char* path;        // the package's path on the server
    const char* signedPath;  // served with a good signature; "" serves `body` unsigned
    bool badSignature;
    bool fileMissing;
    bool installed;
  };
  // The order matters for the two cases with the build's own version. They share one package name,
  // and the repair case leaves that package on disk, so the case that expects no package has to
  // run first.
  const Case cases[] = {
      {"newer, signed", "99.1", "/p1.deb", "/p1.deb", false, false, true},
      {"own version", own, "/p2.deb", "/p2.deb", false, false, false},
      {"own version, a program file missing", own, "/p3.deb", "/p3.deb", false, true, true},
      {"bad signature", "99.2", "/p4.deb", "/p4.deb", true, false, false},
      {"no signature", "99.3", "/p5.deb", "", false, false, false},
      {"package missing", "99.4", "/p6.deb", "/other.deb", false, false, false},
      {"version with a path", "1.2/../x", "/p7.deb", "/p7.deb", false, false, false},
      {"version with letters", "99.5a", "/p8.deb", "/p8.deb", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.installed.clear();
    // In the "package missing" case this serves /other.deb while the manifest names /p6.deb, so
    // the download itself finds nothing.
    if (*c.signedPath != '\0') server_.ServeSigned(c.signedPath, "package " + std::string(c.name));
    if (*c.signedPath == '\0') server_.Serve(c.path, "unsigned");
    // Has to come after ServeSigned, because it replaces the good signature with 64 bytes that do
    // not verify. The package stays intact, so the signature alone decides this case.
    if (c.badSignature) server_.Serve(std::string(c.path) + ".sig", std::string(64, 'x'));
    if (c.fileMissing) std::filesystem::remove(Paths().AppDir + "libveqcore.so");

    const bool result =
        TUpdater::InstallFromManifest(server_.component, Manifest(c.version, server_.Url(c.path)));
    EXPECT_EQ(result, c.installed);
    // The local name comes from the manifest's version and not from the URL: version 99.1 served
    // as /p1.deb is stored as 99.1.deb. That is why the version has to be checked before it is
    // used as a file name.
    const std::string package = Paths().TempDir + c.version + ".deb";
    EXPECT_EQ(server_.Installed(),
              c.installed ? std::vector<std::string>{package} : std::vector<std::string>{});
    // A refused package must not stay on disk either, so the file exists exactly when it was
    // installed.
    EXPECT_EQ(std::filesystem::exists(package), c.installed);
    if (c.installed) {
      EXPECT_EQ(test::ReadFile(package), "package " + std::string(c.name));
    }
    // The signature file is gone after success and after refusal alike.
    EXPECT_FALSE(std::filesystem::exists(package + ".sig"));
    // Puts back the file that the repair case removes. Without it the later cases would run
    // against a damaged installation.
    test::WriteFile(Paths().AppDir + "libveqcore.so", "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() + "data/x.deb"));
}

TEST_F(UpdaterTest, TheSilentUpdateFollowsTheSettings) {
  server_.ServeSigned("/new.deb", "new");
  server_.Serve("/updater.json", Manifest("99.0", server_.Url("/new.deb")));
  struct Case {
    const char* name;
    bool autoUpdate;
    int interval;
    bool ignoreInterval;
    std::int64_t lastCheck;
    bool checks;
  };
  // Auto update off and interval 3 both prevent the check even when the interval is to be ignored.
  // INT64_MAX / 2 is a last check so late that no interval can have passed since, so only
  // ignoreInterval gets past it. A last check of 0 lies far enough back for the weekly interval to
  // be due.
  const Case cases[] = {
      {"auto update off", false, 0, true, 0, false},
      {"interval 3", true, 3, true, 0, false},
      {"checked just now", true, 0, false, INT64_MAX / 2, false},
      {"daily, interval ignored", true, 0, true, INT64_MAX / 2, true},
      {"weekly, due", true, 1, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSettingsComponent settings;
    settings.SetAutoUpdate(c.autoUpdate);
    settings.SetProgramUpdateInterval(c.interval);
    settings.SetLastProgramUpdateCheck(c.lastCheck);
    // The server's request log keeps growing over the cases, so a check shows as growth from this
    // count and not as an absolute number.
    const size_t before = server_.Targets().size();
    server_.installed.clear();
    CheckForProgramUpdate(settings, server_.component, c.ignoreInterval);
    EXPECT_EQ(server_.Targets().size() > before, c.checks);
    EXPECT_EQ(server_.Installed().size(), c.checks ? 1u : 0u);
    // Looked at only for the case that starts from 0. Where the interval is ignored, the stored
    // time is already above 0 and the comparison would prove nothing.
    if (c.checks && !c.ignoreInterval) {
      EXPECT_GT(settings.GetLastProgramUpdateCheck(), 0);
    }
  }
}

// The number in the package name is the count of entries in the temporary folder, with subfolders
// included: five files and one folder give TessalineInstaller6.deb. Any further entry made before
// the call would change the expected name.
TEST_F(UpdaterTest, TheForcedUpdateNamesItsPackageAfterTheTemporaryFiles) {
  server_.ServeSigned("/TessalineInstaller.deb", "full");
  std::filesystem::create_directories(Paths().TempDir + "folder");
  for (int i = 0; i < 5; ++i) test::WriteFile(Paths().TempDir + "f" + std::to_string(i), "");
  UpdateForce(server_.component);
  EXPECT_EQ(server_.Installed(),
            std::vector<std::string>{Paths().TempDir + "TessalineInstaller6.deb"});
}

}  // namespace
}  // namespace veq

namespace veq {
namespace {

TEST_F(UpdaterTest, TheMenuComparesTheDesktopManifest) {
  struct Case {
    const char* name;
    const char* manifest;  // nullptr: none served
    bool yes;
    const char* message;  // "" when a question is asked
    bool elevated;
  };
  const Case cases[] = {
      {"newer, Yes", R"({"latestVersion":"99.0"})", true, "", true},
      {"newer, No", R"({"latestVersion":"99.0"})", false, "", false},
      {"same", R"({"latestVersion":"0.0.0"})", true,
       "No new version found. Tessaline is up-to-date.", false},
      {"no manifest", nullptr, true,
       "Error while checking for updates. Please check your Internet connection.", false},
      {"an array", "[1]", true,
       "Error while checking for updates. Please check your Internet connection.", false},
  };
  // Nothing listens at this path, so the menu check has to manage without an answer from the other
  // end.
  TVEQIPCClient client(dir_.Path() + "no-pipe");
  TSettingsComponent settings;
  // Without consent no usage event is sent, which keeps the check free of unrelated requests.
  settings.SetAnonymousData(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null manifest still registers an empty body. Otherwise the answer of the previous case
    // would stay in place.
    server_.Serve("/veq_gui.json", c.manifest != nullptr ? c.manifest : "");
    auto prompter = std::make_shared<test::FakePrompter>();
    prompter->yes = c.yes;
    // Both seams live for one pass of the loop, so each case starts with recorders that have seen
    // no question and no call.
    const test::ScopedSeam<IPrompterPtr> prompterSeam(&SetPrompter, prompter);
    auto elevation = std::make_shared<test::RecordingElevation>();
    const test::ScopedSeam<std::shared_ptr<IElevation>> elevationSeam(&TProcessUtils::SetElevation,
                                                                      elevation);
    CheckForUpdatesFromMenu(client, settings, 0, server_.component);
    if (*c.message == '\0') {
      EXPECT_EQ(prompter->questions.size(), 1u);
      EXPECT_TRUE(prompter->messages.empty());
    } else {
      // Has to stop the test on failure, because the next line reads the first message.
      ASSERT_EQ(prompter->messages.size(), 1u);
      EXPECT_EQ(prompter->messages[0].text, c.message);
    }
    // Only a newer version together with a Yes starts the elevated run. A No, an equal version or
    // an unreadable manifest leaves the list of calls empty.
    EXPECT_EQ(elevation->calls, c.elevated
                                    ? std::vector<std::string>{Paths().GuiExeFile + " /update"}
                                    : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace veq
