// Trust-store work stuck in a tool that never ends (a certutil stand-in): a setting change
// through the command path and a connection's settings read still answer, the latest setting
// wins once the tool ends, and a stop ends the tool and the core at once.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "foundation/system/process_utils.h"
#include "tests/core/service/started_core.h"

namespace veq {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Checks `done` every 10 ms until it holds or `bound` has passed.
bool Eventually(const std::function<bool()>& done, seconds bound = seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Work on a thread of its own, which the test may find still waiting.
class OnItsOwnThread {
 public:
  explicit OnItsOwnThread(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          work();
          std::lock_guard guard(lock_);
          done_ = true;
          ended_.notify_all();
        }) {}
  bool AwaitEnd(seconds bound = seconds(30)) {
    std::unique_lock guard(lock_);
    return ended_.wait_for(guard, bound, [this] { return done_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  std::jthread thread_;  // last: joined first
};

bool Gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::string SetHttpsFiltering(bool on) {
  return nlohmann::json(
             {{"category", "App"}, {"name", "HTTPSFiltering"}, {"type", 2}, {"value", on}})
      .dump();
}

class SystemTaskTest : public test::StartedCoreTest {
 protected:
  SystemTaskTest() {
    fs::create_directories(toolDir_);
    // Quick and content until "hang" exists; then it writes its pid and never ends.
    std::ofstream(toolDir_ + "certutil") << "#!/bin/sh\n"
                                            "dir=\"$(dirname \"$0\")\"\n"
                                            "if [ -e \"$dir/hang\" ]; then\n"
                                            "  echo $$ > \"$dir/pid.new\"\n"
                                            "  mv \"$dir/pid.new\" \"$dir/pid\"\n"
                                            "  exec sleep 3600\n"
                                            "fi\n"
                                            "exit 0\n";
    fs::permissions(toolDir_ + "certutil", fs::perms(0755));
    TCertUtils::SetCertutilPath(toolDir_ + "certutil");
    test::WriteFile(Paths().AppDir + "nss/pwfile", "\n");
  }
  ~SystemTaskTest() override {
    if (tool_ > 0 && !Gone(tool_)) ::kill(tool_, SIGKILL);
    ticker_.reset();
    if (core_) core_->Stop();
    TCertUtils::SetCertutilPath({});
  }

  // With HTTPS filtering on, a new browser database and a tick whose pass sticks in the tool
  // there; the tool's pid.
  pid_t StickAPass() {
    Command("SetSetting", SetHttpsFiltering(true));
    if (!AwaitCertificates()) return -1;
    test::WriteFile(Paths().RootHomeDir + "/.pki/nssdb/cert9.db", "");
    test::WriteFile(toolDir_ + "hang", "");
    ticker_ = std::make_unique<OnItsOwnThread>([this] { core_->TimerGUIOnlineTimer(); });
    if (!Eventually([this] { return fs::exists(toolDir_ + "pid"); })) return -1;
    tool_ = std::stoi(test::ReadFile(toolDir_ + "pid"));
    return tool_;
  }
  // As if the tool had ended by itself.
  void Unstick() {
    fs::remove(toolDir_ + "hang");
    ::kill(tool_, SIGKILL);
  }

  std::string toolDir_ = env_.Dir() + "tool/";
  pid_t tool_ = -1;
  std::unique_ptr<OnItsOwnThread> ticker_;
};

TEST_F(SystemTaskTest, ASettingChangeAndASettingsReadAnswerWhileAPassIsStuck) {
  Start();
  ASSERT_GT(StickAPass(), 0);
  const std::size_t removals = trust_->Removed().size();

  OnItsOwnThread change([this] { Command("SetSetting", SetHttpsFiltering(false)); });
  OnItsOwnThread read([this] { core_->ProcessHostHTTPS("example.org"); });
  EXPECT_TRUE(change.AwaitEnd()) << "the setting change waits for the stuck tool";
  EXPECT_TRUE(read.AwaitEnd()) << "a connection's settings read waits for the stuck tool";
  EXPECT_FALSE(core_->NFSDK().GetFilterHTTPS()) << "new connections follow the switch at once";
  EXPECT_FALSE(Gone(tool_));

  Unstick();
  ASSERT_TRUE(change.AwaitEnd() && read.AwaitEnd());
  EXPECT_TRUE(Eventually([&] {
    return trust_->Removed().size() > removals && !core_->NFSDK().GetCertificatesInstalled();
  })) << "switched off last: the roots go once the tool has ended";
}

TEST_F(SystemTaskTest, AStopEndsTheStuckToolAndLetsToolsRunAgainAfterIt) {
  Start();
  const pid_t tool = StickAPass();
  ASSERT_GT(tool, 0);

  OnItsOwnThread stop([this] { core_->Stop(); });
  EXPECT_TRUE(stop.AwaitEnd()) << "the stop waits for the stuck tool";
  EXPECT_TRUE(Eventually([tool] { return Gone(tool); }, seconds(10)))
      << "the tool outlives the stop";
  ASSERT_TRUE(stop.AwaitEnd());
  EXPECT_TRUE(TProcessUtils::ExecuteAndCapture({"/bin/true"}, {}, 10000).Success)
      << "tools stay refused after the stop";
}

}  // namespace
}  // namespace veq
