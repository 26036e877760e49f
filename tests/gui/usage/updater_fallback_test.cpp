// The fallback updater against a loopback endpoint: the periodic check asks and starts the
// elevated "/update"; that run installs the listed signed packages whose names are safe.

#include "gui/usage/updater_fallback.h"

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/paths.h"
#include "foundation/system/process_utils.h"
#include "gui/seams/prompter.h"
#include "tests/gui/fake_prompter.h"
#include "tests/gui/recording_elevation.h"
#include "tests/gui/updates/update_server.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

// Swaps the prompter and the elevation for recorders, so no dialog opens and no elevated process
// starts. The order of the members counts: each seam is built from the recorder declared above it
// and is destroyed before that recorder.
class UpdaterFallbackTest : public ::testing::Test {
 protected:
  UpdaterFallbackTest() { TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/"); }

  test::TempDir dir_;
  test::UpdateServer server_{test::HttpsTestServer::Transport::Plain};
  std::shared_ptr<test::FakePrompter> prompter_ = std::make_shared<test::FakePrompter>();
  test::ScopedSeam<IPrompterPtr> prompterSeam_{&SetPrompter, prompter_};
  std::shared_ptr<test::RecordingElevation> elevation_ =
      std::make_shared<test::RecordingElevation>();
  test::ScopedSeam<std::shared_ptr<IElevation>> elevationSeam_{&TProcessUtils::SetElevation,
                                                               elevation_};
};

TEST_F(UpdaterFallbackTest, ThePeriodicCheckAsksForTheElevatedUpdate) {
  server_.Serve("/veq_gui.json",
                R"({"latestVersion":"99.0","files":[{"url":"x/a.deb","elevate":false}]})");
  prompter_->yes = true;
  TGUIUpdaterFallback::CheckForUpdate(true);
  // The check works asynchronously, so the test keeps the event loop running until the elevated
  // start is recorded, for at most 30 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !elevation_->calls.empty(); }, 30000));
  EXPECT_EQ(prompter_->questions,
            std::vector<std::string>{
                "A new version of Tessaline is available! Would you like to update now?"});
  EXPECT_EQ(elevation_->calls, std::vector<std::string>{Paths().GuiExeFile + " /update"});
  // The process that asks installs nothing itself. It hands the work to the "/update" run.
  EXPECT_TRUE(server_.Installed().empty());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // value after _t= varies and is left open.
  EXPECT_EQ(server_.Targets()[0].rfind("/veq_gui.json?_t=", 0), 0u);
}

TEST_F(UpdaterFallbackTest, TheUpdateRunInstallsSafeVerifiedFiles) {
  server_.ServeSigned("/a.deb", "a");
  server_.Serve("/b.deb", "unsigned");
  server_.ServeSigned("/c.deb", "c");
  // Four entries: a signed package, an unsigned one, a URL ending in "..", which gives no usable
  // file name, and another signed one. The last stands behind the two bad entries to show that a
  // refused entry does not end the run.
  const std::string files = R"([{"url":")" + server_.Url("/a.deb") + R"(","params":"/S"},)" +
                            R"({"url":")" + server_.Url("/b.deb") + R"("},)" + R"({"url":")" +
                            server_.Url("/..") + R"("},)" + R"({"url":")" + server_.Url("/c.deb") +
                            R"(","elevate":true}])";
  struct Case {
    const char* name;
    std::string manifest;
    std::vector<std::string> installed;
  };
  const Case cases[] = {
      {"same version", R"({"latestVersion":"0.0.0","files":)" + files + "}", {}},
      {"elevate not Boolean", R"({"latestVersion":"99.0","files":[{"url":"a","elevate":1}]})", {}},
      {"newer",
       R"({"latestVersion":"99.0","files":)" + files + "}",
       {Paths().TempDir + "a.deb", Paths().TempDir + "c.deb"}},
  };
  // The files stay served throughout and only the manifest is exchanged, so the manifest decides
  // what each case installs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.installed.clear();
    server_.Serve("/veq_gui.json", c.manifest);
    // In this mode the call returns after the installs are done, so the result is read without
    // waiting.
    TGUIUpdaterFallback::CheckForUpdate(false, true);
    EXPECT_EQ(server_.Installed(), c.installed);
  }
  // The unsigned package is refused and its download does not remain in the temporary folder.
  EXPECT_FALSE(std::filesystem::exists(Paths().TempDir + "b.deb"));
  EXPECT_TRUE(prompter_->questions.empty());
}

}  // namespace
}  // namespace veq
