#pragma once
// The data module against the real service with the test core, on a temporary run and data
// folder: the module is made and started on the fixture's folders, connected on request, and the
// commands the test core received are counted by name.

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/files/paths.h"
#include "gui/data_module.h"
#include "gui/ipc/pipe_access.h"
#include "ipc/ipc_wire.h"
#include "tests/gui/fake_main_view.h"
#include "tests/service/service_fixture.h"
#include "tests/support/scoped_seam.h"

namespace veq::test {

class ModuleServiceTest : public ServiceTest {
 protected:
  // The paths follow the run and data folders the fixture put in the environment.
  ModuleServiceTest() {
    TVEQPath::Initialize();
    module_ = std::make_unique<T_>(DefaultPipePath());
    module_->SetMainView(&view_);
    module_->Start();
  }

  // A new module, not started, for user 1001 ("alice") of these groups, the service's group being
  // 990 and the user listed in it or not: the module reads the user's standing when it is made.
  void RemakeModuleFor(std::vector<gid_t> groups, bool listed) {
    const ScopedSeam<TPipeAccessFactsSource> facts{
        &SetPipeAccessFactsSource, [&] {
          return TPipeAccessFacts{
              .Uid = 1001, .Groups = groups, .Group = 990, .Listed = listed, .UserName = "alice"};
        }};
    module_ = std::make_unique<T_>(DefaultPipePath());
  }

  // Connects the module before the test core's start has ended, then lets the start end.
  pid_t StartAndConnect() {
    const pid_t pid = Start();
    EXPECT_TRUE(AwaitServing(pid));
    module_->IPCClient.SetActive(true);
    EXPECT_TRUE(module_->IPCClient.GetIsConnected());
    // The service's own greeting shows that it has taken the client in, so the core's messages
    // reach it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return module_->ServiceInfo().ServiceInitialized; }, 30000));
    OpenGate();
    return pid;
  }

  // Messages the test core received under this name, dropped or not.
  std::size_t Count(const std::string& command, bool dropped = false) const {
    const auto commands = Commands(dropped);
    return std::count_if(commands.begin(), commands.end(),
                         [&](const auto& entry) { return entry.first == command; });
  }
  bool AwaitCount(const std::string& command, std::size_t count) {
    return QTest::qWaitFor([&] { return Count(command) >= count; }, 30000);
  }
  // The data of each command the test core received under this name, in order.
  std::vector<nlohmann::json> Received(const std::string& command) const {
    std::vector<nlohmann::json> data;
    for (const auto& [name, text] : Commands()) {
      if (name == command) data.push_back(nlohmann::json::parse(text));
    }
    return data;
  }
  // Has the test core send `command` with `data` to every client.
  void CoreSends(const std::string& command, const std::string& data) {
    module_->IPCClient.SendCommand("FakeSend",
                                   nlohmann::json{{"command", command}, {"data", data}}.dump());
  }
  bool ViewWasAsked(const std::string& call) {
    return QTest::qWaitFor(
        [&] {
          return std::find(view_.calls.begin(), view_.calls.end(), call) != view_.calls.end();
        },
        30000);
  }

  FakeMainView view_;
  std::unique_ptr<T_> module_;
};

}  // namespace veq::test
