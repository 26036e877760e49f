#include "foundation/common_utils.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "foundation/files/paths.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

TEST(CommonUtilsTest, TimestampIsUnixTimePlusTheLocalOffset) {
  const struct {
    const char* tz;
    std::int64_t offset;
  } zones[] = {{"UTC0", 0}, {"<+0530>-5:30", 5 * 3600 + 1800}, {"<-03>3", -3 * 3600}};
  for (const auto& zone : zones) {
    SCOPED_TRACE(zone.tz);
    test::ScopedEnv tz("TZ", zone.tz);
    tzset();
    const std::int64_t before = std::time(nullptr);
    const std::int64_t stamp = TCommonUtils::getUnixTImestamp();
    const std::int64_t after = std::time(nullptr);
    EXPECT_GE(stamp, before + zone.offset);
    EXPECT_LE(stamp, after + zone.offset);
  }
  tzset();
}

TEST(CommonUtilsTest, IsNewerVersion) {
  const struct {
    const char* oldVersion;
    const char* newVersion;
    bool newer;
  } cases[] = {
      {"1.2.3", "1.2.10", true},
      {"1.2.10", "1.2.3", false},
      {"1.2", "1.2.0.0", false},
      {"1.2", "1.2.0.1", true},
      {"1.2.3.4", "1.2.3.4.5", false},
      {"1.2.3.4", "1.2.3.4", false},
      {"1.2.3a", "1.2.1", true},  // "3a" counts as 0
      {"1.2.1", "1.2.3a", false},
      {"1.99999999999", "1.1", true},  // out of range counts as 0... and 1 > 0
      {"1.1", "1.99999999999", false},
      {"", "0.0.0.1", true},
      {"x.y", "", false},
      {"1..3", "1.0.3", false},
      {"2", "10", true},
      {"-1", "0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.oldVersion) + " -> " + c.newVersion);
    EXPECT_EQ(TCommonUtils::IsNewerVersion(c.oldVersion, c.newVersion), c.newer);
  }
}

TEST(CommonUtilsTest, ProgramFileCheck) {
  const char* const programFiles[] = {"TessalineGUI", "TessalineService", "libveqnetfilterdrv.so",
                                      "libveqnetworkdrv.so", "libveqcore.so"};
  for (const char* missing : programFiles) {
    SCOPED_TRACE(missing);
    test::TempDir data, app;
    TVEQPath::Initialize(data.Path(), app.Path());
    for (const char* name : programFiles) test::WriteFile(app.Path() + name, "x");
    EXPECT_FALSE(TCommonUtils::IsVEQFileMissing());
    std::filesystem::remove(app.Path() + missing);
    EXPECT_TRUE(TCommonUtils::IsVEQFileMissing());
  }
}

}  // namespace
}  // namespace veq
