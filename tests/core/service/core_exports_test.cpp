// The core library through its exports, as the service program loads it (veq_corehost): the
// only visible symbols, commands dropped while no start has succeeded, a failed start reported
// once with both log lines on disk, and a stop that leaves no thread behind before the library
// is unloaded. The data folder and the system root are temporary, and the start fails at its
// first step.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using json = nlohmann::json;

class CoreExportsTest : public ::testing::Test {
 protected:
  // Runs the host over the input lines; its output lines as JSON.
  std::vector<json> RunHost(const std::vector<std::string>& input) {
    std::string text;
    for (const std::string& line : input) text += line + "\n";
    const std::string in = dir_.Path() + "in.txt";
    const std::string out = dir_.Path() + "out.txt";
    test::WriteFile(in, text);
    const std::string command = std::string(VEQ_COREHOST) + " " + VEQ_CORE_LIBRARY + " < " + in +
                                " > " + out + " 2> " + dir_.Path() + "err.txt";
    exitCode_ = std::system(command.c_str());
    std::vector<json> lines;
    std::istringstream stream(test::ReadFile(out));
    for (std::string line; std::getline(stream, line);) lines.push_back(json::parse(line));
    return lines;
  }
  static std::vector<json> Messages(const std::vector<json>& lines) {
    std::vector<json> messages;
    for (const json& line : lines) {
      if (line.contains("command")) messages.push_back(line);
    }
    return messages;
  }
  static std::vector<std::size_t> ThreadCounts(const std::vector<json>& lines) {
    std::vector<std::size_t> counts;
    for (const json& line : lines) {
      if (line.contains("threads")) counts.push_back(line["threads"].get<std::size_t>());
    }
    return counts;
  }
  std::string Errors() { return test::ReadFile(dir_.Path() + "err.txt"); }

  test::TempDir dir_;
  std::string data_ = dir_.Path() + "data/";
  test::ScopedEnv dataDir_{"TESSALINE_DATA_DIR", data_.c_str()};
  test::ScopedEnv home_{"HOME", (dir_.Path() + "home").c_str()};
  test::ScopedEnv systemRoot_{"TESSALINE_SYSTEM_ROOT", (dir_.Path() + "root").c_str()};
  int exitCode_ = -1;
};

TEST_F(CoreExportsTest, OnlyTheFourExportsAreVisible) {
  const std::string out = dir_.Path() + "symbols.txt";
  ASSERT_EQ(std::system(("nm -D --defined-only " + std::string(VEQ_CORE_LIBRARY) +
                         " | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort > " + out)
                            .c_str()),
            0);
  EXPECT_EQ(test::ReadFile(out),
            "VEQ_IPCCommand\nVEQ_Install\nVEQ_SetIPCCallback\nVEQ_Uninstall\n");
}

TEST_F(CoreExportsTest, CommandsWithoutAStartAreDropped) {
  const std::vector<json> lines = RunHost({"VEQ_STOP", "Init", "GetState\t{}", "VEQ_STOP"});
  EXPECT_EQ(exitCode_, 0) << Errors();
  EXPECT_TRUE(Messages(lines).empty());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), json({{"unloaded", true}}));
}

TEST_F(CoreExportsTest, FailedStartIsReportedOnceAndStopsCleanly) {
  // The settings file cannot be read: the set-up fails at its first step.
  std::filesystem::create_directories(data_ + "config/app.json");
  const std::vector<json> lines = RunHost({"#threads", "VEQ_START", "Init", "VEQ_STOP", "#threads",
                                           "VEQ_START", "VEQ_STOP", "#threads"});
  EXPECT_EQ(exitCode_, 0) << Errors();

  const std::vector<json> messages = Messages(lines);
  ASSERT_EQ(messages.size(), 2u) << "one EngineError per failed start, nothing for Init";
  for (const json& message : messages) {
    EXPECT_EQ(message["command"], "EngineError");
    EXPECT_EQ(message["data"].get<std::string>().rfind("VEQ_START failed: ", 0), 0u)
        << message["data"];
  }

  const std::vector<std::size_t> threads = ThreadCounts(lines);
  ASSERT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads[1], threads[0]) << "the stop leaves no thread of the core";
  EXPECT_EQ(threads[2], threads[0]);
  EXPECT_EQ(lines.back(), json({{"unloaded", true}}));

  const std::string log = test::ReadFile(data_ + "logs/service.log");
  EXPECT_NE(log.find("[Core] Starting. version="), std::string::npos) << log;
  EXPECT_NE(log.find("ERROR - [Core] Setup failed: CustomVeqException: "), std::string::npos);
  EXPECT_NE(log.find("ERROR - [Core] VEQ_START fatal: CustomVeqException: "), std::string::npos);
  EXPECT_NE(log.find("[Core] Stopping."), std::string::npos);
}

}  // namespace
}  // namespace veq
