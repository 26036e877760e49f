// The systemd unit the installer writes from its template.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/system/process_utils.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(UnitTemplateTest, SystemdAcceptsTheUnit) {
  if (TProcessUtils::ExecuteAndCapture({"systemd-analyze", "--version"}, {}, 30000).ExitCode != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed";
  }
  test::TempDir dir;
  std::string unit = ReadAll(std::string(VEQ_SYSTEMD_TEMPLATES) + "tessaline.service.in");
  const std::string appDir = std::filesystem::path(VEQ_SERVICE_PROGRAM).parent_path().string();
  for (size_t at; (at = unit.find("@APP_DIR@")) != std::string::npos;) {
    unit.replace(at, 9, appDir);
  }
  std::ofstream(dir.Path() + "tessaline.service") << unit;
  const TProcessResult result = TProcessUtils::ExecuteAndCapture(
      {"systemd-analyze", "verify", dir.Path() + "tessaline.service"}, {}, 30000);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_EQ(result.Output.find("tessaline.service"), std::string::npos) << result.Output;
}

// A dry run against an empty root: the group would be made, and nothing is written.
TEST(UnitTemplateTest, SysusersMakesTheGroup) {
  if (TProcessUtils::ExecuteAndCapture({"systemd-sysusers", "--version"}, {}, 30000).ExitCode !=
      0) {
    GTEST_SKIP() << "systemd-sysusers is not installed";
  }
  test::TempDir root;
  const TProcessResult result = TProcessUtils::ExecuteAndCapture(
      {"systemd-sysusers", "--dry-run", "--root=" + root.Path(),
       std::string(VEQ_SYSTEMD_TEMPLATES) + "tessaline-sysusers.conf"},
      {}, 30000);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_NE(result.Output.find("Creating group 'tessaline'"), std::string::npos) << result.Output;
  EXPECT_TRUE(std::filesystem::is_empty(root.Path())) << result.Output;
}

}  // namespace
}  // namespace veq
