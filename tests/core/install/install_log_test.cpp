#include "core/install/install_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/files/paths.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

class InstallLogTest : public ::testing::Test {
 protected:
  InstallLogTest() { TVEQPath::Initialize(dir_.Path() + "data", dir_.Path() + "app"); }
  std::string Log() const { return test::ReadFile(Paths().LogsDir + "install.log"); }

  test::TempDir dir_;
};

TEST_F(InstallLogTest, LinesAreAppendedWithTheLocalTimeAndCrLf) {
  std::filesystem::remove_all(Paths().LogsDir);
  WriteInstallLog("first");
  WriteInstallLog("second ünïcode");
  // "yyyy-mm-dd hh:nn:ss.zzz": digits but at the separators.
  const auto isTime = [](std::string_view text) {
    const std::string_view form = "0000-00-00 00:00:00.000";
    if (text.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
      if (form[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                         : text[i] != form[i]) {
        return false;
      }
    }
    return true;
  };
  const std::string log = Log();
  std::vector<std::string> texts;
  for (std::size_t start = 0; start < log.size();) {
    const std::size_t end = log.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << log;
    const std::string line = log.substr(start, end - start);
    EXPECT_TRUE(isTime(line.substr(0, 23))) << line;
    EXPECT_EQ(line[23], ' ');
    texts.push_back(line.substr(24));
    start = end + 2;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second ünïcode"})) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

TEST_F(InstallLogTest, AnUnwritableLogIsSwallowed) {
  std::filesystem::remove_all(Paths().LogsDir);
  test::WriteFile(dir_.Path() + "data/logs", "a file where the folder belongs");
  WriteInstallLog("lost");  // no exception
  EXPECT_EQ(test::ReadFile(dir_.Path() + "data/logs"), "a file where the folder belongs");
}

TEST_F(InstallLogTest, FailureLogKeepsErrorsAndWarningsOnly) {
  TInstallFailureLog log;
  log.Error("cannot place");
  log.Warning("slow");
  log.Info("fine");
  log.Verbose("detail");
  log.NativeLog(2, "native");
  const std::string text = Log();
  EXPECT_NE(text.find(" [Driver] cannot place\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" [Driver] slow\r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

}  // namespace
}  // namespace veq
