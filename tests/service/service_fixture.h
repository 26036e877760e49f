#pragma once
// Runs TessalineService with the test core on a temporary run and data folder, and reads what
// the test core recorded.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/system/spawn.h"
#include "tests/support/pipe_test_client.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

class ServiceTest : public ::testing::Test {
 protected:
  ~ServiceTest() override {
    for (const pid_t pid : running_) {
      kill(pid, SIGKILL);
      WaitForExit(pid, -1);
    }
  }

  // Starts the service; more arguments follow the core.
  pid_t Start(const std::vector<std::string>& args = {}, const std::string& core = VEQ_FAKE_CORE) {
    std::vector<std::string> argv = {VEQ_SERVICE_PROGRAM, "--core", core};
    argv.insert(argv.end(), args.begin(), args.end());
    const int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = SpawnProcess(argv, {}, out);
    close(out);
    if (pid > 0) running_.push_back(pid);
    return pid;
  }

  // Runs the program to its end and gives its exit code.
  int Run(const std::vector<std::string>& args, const std::string& core = VEQ_FAKE_CORE) {
    return Finish(Start(args, core));
  }

  int Finish(pid_t pid) {
    const int code = WaitForExit(pid, 60000);
    std::erase(running_, pid);
    return code;
  }

  int Signal(pid_t pid, int signal) {
    kill(pid, signal);
    return Finish(pid);
  }

  // True once the service with this pid has written its pid file, which it does when the pipe
  // is served.
  bool AwaitServing(pid_t pid) {
    return Poll([&] {
      std::ifstream in(pidFile_);
      pid_t written = 0;
      return static_cast<bool>(in >> written) && written == pid;
    });
  }

  // A client that has the service's greeting.
  std::unique_ptr<PipeTestClient> Connect() {
    auto client = std::make_unique<PipeTestClient>(socket_);
    EXPECT_TRUE(client->Connected());
    EXPECT_EQ(client->Receive(), R"({"command":"InitAcc"})");
    return client;
  }

  // Lets the test core's start run to its end.
  void OpenGate() { std::ofstream(gate_) << "go"; }

  // A started service with a client that has both greetings, the service's and the core's.
  std::pair<pid_t, std::unique_ptr<PipeTestClient>> StartServing() {
    const pid_t pid = Start();
    EXPECT_TRUE(AwaitServing(pid));
    auto client = Connect();
    OpenGate();
    EXPECT_EQ(client->Receive(), R"({"command":"InitAcc","settings":""})");
    return {pid, std::move(client)};
  }

  std::vector<nlohmann::json> Records() const {
    std::vector<nlohmann::json> records;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
    return records;
  }

  // The commands the core received (not "VEQ_START"/"VEQ_STOP"), with their data.
  std::vector<std::pair<std::string, std::string>> Commands(bool dropped = false) const {
    std::vector<std::pair<std::string, std::string>> commands;
    for (const auto& r : Records()) {
      if (r["call"] != "VEQ_IPCCommand" || r["dropped"] != dropped) continue;
      if (r["command"] == "VEQ_START" || r["command"] == "VEQ_STOP") continue;
      commands.emplace_back(r["command"], r["data"]);
    }
    return commands;
  }

  bool AwaitCommand(const std::string& command, bool dropped = false) {
    return Poll([&] {
      for (const auto& [name, data] : Commands(dropped)) {
        if (name == command) return true;
      }
      return false;
    });
  }

  std::string Output() const {
    std::ifstream in(output_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static bool Poll(const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TempDir dir_;
  const std::string run_ = dir_.Path() + "run/";
  const std::string socket_ = run_ + "VEQCOMM";
  const std::string pidFile_ = run_ + "TessalineService.pid";
  const std::string record_ = dir_.Path() + "record.jsonl";
  const std::string output_ = dir_.Path() + "output.txt";
  ScopedEnv runDir_{"TESSALINE_RUN_DIR", run_.c_str()};
  ScopedEnv dataDir_{"TESSALINE_DATA_DIR", (dir_.Path() + "data").c_str()};
  ScopedEnv record_env_{"VEQ_FAKE_RECORD", record_.c_str()};
  const std::string gate_ = dir_.Path() + "gate";
  ScopedEnv gateEnv_{"VEQ_FAKE_START_GATE", gate_.c_str()};
  ScopedEnv fail_{"VEQ_FAKE_START_FAIL", nullptr};
  ScopedEnv write_{"VEQ_FAKE_WRITE_DIR", nullptr};
  ScopedEnv notify_{"NOTIFY_SOCKET", nullptr};
  std::vector<pid_t> running_;
};

}  // namespace veq::test
