// The systemd unit the installer writes from its template.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/driver/nfsdk.h"
#include "foundation/system/process_utils.h"
#include "tests/support/network_namespace.h"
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

// The unit's commands before the service starts and after it ends, however it ended: transparent
// mode's table goes, and a missing one is no failure. In a network namespace of the test's own.
TEST(UnitTemplateTest, CommandsAroundTheServiceRemoveTheKitsTable) {
  std::string whyNot;
  const auto space = test::NetworkNamespace::Enter({}, whyNot);
  if (space == nullptr) GTEST_SKIP() << whyNot;
  const std::string table = std::string("veq_") + kDefaultDriverName;
  const std::string unit = ReadAll(std::string(VEQ_SYSTEMD_TEMPLATES) + "tessaline.service.in");
  for (const std::string key : {"\nExecStartPre=", "\nExecStopPost="}) {
    SCOPED_TRACE(key.substr(1));
    const std::size_t at = unit.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::string line =
        unit.substr(at + key.size(), unit.find('\n', at + 1) - at - key.size());
    // The program, then one argument in double quotes.
    const std::size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const std::string argument = line.substr(space + 1);
    ASSERT_TRUE(argument.size() > 2 && argument.front() == '"' && argument.back() == '"') << line;
    const std::vector<std::string> command = {line.substr(0, space),
                                              argument.substr(1, argument.size() - 2)};
    for (const bool stale : {true, false}) {
      if (stale) {
        ASSERT_EQ(test::NetworkNamespace::Run({"nft", "add", "table", "inet", table}), 0);
      }
      EXPECT_EQ(test::NetworkNamespace::Run(command), 0) << line;
      EXPECT_EQ(test::NetworkNamespace::Output({"nft", "list", "tables"}).find(table),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace veq
