#pragma once
// The applications manager on the data module, connected to the real service with the test
// core, and desktop folders of its own: the user's and one system applications folder and a
// folder of programs on PATH, all temporary.

#include <sys/stat.h>

#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "foundation/files/paths.h"
#include "gui/applications/apps_manager.h"
#include "gui/data_module.h"
#include "ipc/ipc_wire.h"
#include "tests/service/service_fixture.h"
#include "tests/support/file_io.h"

namespace veq::test {

class AppsTest : public ServiceTest {
 protected:
  AppsTest() {
    for (const std::string& folder : {userApps_, systemApps_, bin_}) {
      std::filesystem::create_directories(folder);
    }
    TVEQPath::Initialize();
    module_ = std::make_unique<T_>(DefaultPipePath());
    module_->Start();
  }

  // The manager, made after the test wrote its desktop entries.
  TVEQAppsManager& Manager() {
    if (!manager_) manager_ = std::make_unique<TVEQAppsManager>(*module_);
    return *manager_;
  }

  // Serves the pipe and connects the module; the service's greeting sends the list once.
  void Connect() {
    const pid_t pid = Start();
    ASSERT_TRUE(AwaitServing(pid));
    module_->IPCClient.SetActive(true);
    ASSERT_TRUE(module_->IPCClient.GetIsConnected());
    OpenGate();
    ASSERT_TRUE(AwaitCount("InitClient", 1));
  }

  // A small executable in the programs folder.
  std::string Program(const std::string& name) {
    const std::string path = bin_ + name;
    WriteFile(path, "#!/bin/sh\nexit 0\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  static std::string Entry(const std::string& name, const std::string& exec,
                           const std::string& categories = "Network;WebBrowser;",
                           const std::string& comment = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nComment=" + comment +
           "\nExec=" + exec + "\nCategories=" + categories + "\n";
  }

  static TAppInfoItem Item(const std::string& path, const std::string& title,
                           const std::string& filename = "", bool filtered = true) {
    TAppInfoItem item;
    item.FilePath = path;
    item.Title = title;
    item.Filename = filename;
    item.IsFiltered = filtered;
    return item;
  }

  std::vector<nlohmann::json> Sent(const std::string& command) const {
    std::vector<nlohmann::json> sent;
    for (const auto& [name, data] : Commands()) {
      if (name == command)
        sent.push_back(data.empty() ? nlohmann::json() : nlohmann::json::parse(data));
    }
    return sent;
  }
  bool AwaitCount(const std::string& command, std::size_t count) {
    return QTest::qWaitFor([&] { return Sent(command).size() >= count; }, 30000);
  }
  // Everything sent before it has reached the core once the marker has.
  bool Flush() {
    const std::size_t markers = Sent("Marker").size();
    module_->IPCClient.SendCommand("Marker", "{}");
    return AwaitCount("Marker", markers + 1);
  }

  const std::string userApps_ = dir_.Path() + "home/applications/";
  const std::string systemApps_ = dir_.Path() + "system/applications/";
  const std::string bin_ = dir_.Path() + "bin/";
  ScopedEnv dataHome_{"XDG_DATA_HOME", (dir_.Path() + "home").c_str()};
  ScopedEnv dataDirs_{"XDG_DATA_DIRS", (dir_.Path() + "system").c_str()};
  ScopedEnv path_{"PATH", (bin_ + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin")).c_str()};
  std::unique_ptr<T_> module_;
  std::unique_ptr<TVEQAppsManager> manager_;
};

}  // namespace veq::test
