#pragma once
// A core service started as the exports start it, over a temporary data folder: the scripted
// network library beside the built protocol library (driver_test_env.h), a recording trust
// store, memory registry hives, the updater task, autostart and unit folders inside the test's
// folder, a list registry of the test's making with every list file present, and no list
// updates (no registry address). The timers stop once the start is done, so that nothing
// changes between a command and its check. Every message to the host and every log line is
// kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/driver/nfsdk.h"
#include "core/service/core_flags.h"
#include "core/service/core_service.h"
#include "foundation/files/paths.h"
#include "foundation/filters/filter_details.h"
#include "foundation/filters/filter_files.h"
#include "foundation/system/firewall.h"
#include "foundation/system/scheduled_tasks.h"
#include "foundation/system/system_folders.h"
#include "platform/browsers/browser_utils.h"
#include "platform/certs/cert_utils.h"
#include "tests/core/driver/driver_test_env.h"
#include "tests/support/file_io.h"
#include "tests/support/memory_registry.h"
#include "tests/support/scoped_seam.h"

namespace veq::test {

// How many times the entry stands in the list.
inline std::size_t CountOf(const std::vector<std::string>& entries, const std::string& entry) {
  return static_cast<std::size_t>(std::count(entries.begin(), entries.end(), entry));
}

// Keeps what is added and removed; removal may be made to fail.
class RecordingTrustStore : public ISystemTrustStore {
 public:
  bool AddCertificate(std::string_view) override {
    std::lock_guard guard(lock_);
    ++added_;
    return true;
  }
  TTrustRemoval RemoveCertificatesIssuedBy(const std::vector<std::string>& names) override {
    std::lock_guard guard(lock_);
    removed_.insert(removed_.end(), names.begin(), names.end());
    ++removals_;
    if (failRemoval_) throw std::runtime_error("the store is locked");
    return {true, {}};
  }
  void FailRemoval() {
    std::lock_guard guard(lock_);
    failRemoval_ = true;
  }
  int Added() {
    std::lock_guard guard(lock_);
    return added_;
  }
  std::vector<std::string> Removed() {
    std::lock_guard guard(lock_);
    return removed_;
  }
  // Changes of the store that removed.
  int Removals() {
    std::lock_guard guard(lock_);
    return removals_;
  }

 private:
  std::mutex lock_;
  int added_ = 0;
  int removals_ = 0;
  std::vector<std::string> removed_;
  bool failRemoval_ = false;
};

// One list of the registry.
struct ListEntry {
  int id;
  int group;
  bool enabled = true;
  bool defaultEnabled = true;
};

class StartedCoreTest : public ::testing::Test {
 protected:
  StartedCoreTest() {
    std::filesystem::create_directories(env_.Dir() + "units");
    std::filesystem::create_directories(env_.Dir() + "autostart");
    TCertUtils::SetSystemTrustStore(trust_);
  }
  ~StartedCoreTest() override {
    if (core_) core_->Stop();
    core_.reset();
    GuiOnline = false;
    RequestLogging = false;
  }

  // The registry, states and files of the lists; before Start.
  static void WriteLists(const std::vector<ListEntry>& lists) {
    nlohmann::json registry = {
        {"groups", nlohmann::json::array()},
        {"tags", nlohmann::json::parse(R"([{"tagId": 2, "keyword": "default:enabled"}])")},
        {"filters", nlohmann::json::array()}};
    std::vector<TFilterSubscription> states;
    for (const ListEntry& list : lists) {
      registry["filters"].push_back(
          {{"filterId", list.id},
           {"name", "list " + std::to_string(list.id)},
           {"groupId", list.group},
           {"subscriptionUrl", ""},
           {"timeUpdated", "2024-01-01"},
           {"tags", list.defaultEnabled ? nlohmann::json{2} : nlohmann::json::array()}});
      states.push_back({list.id, list.enabled, true});
    }
    WriteFile(Paths().DefaultFiltersFile, registry.dump());
    WriteSubscriptionsFile(Paths().FilterSubscriptionsFile, states);
    for (const ListEntry& list : lists) {
      TFilterDetails details;
      details.filterId = list.id;
      WriteFile(details.path(), "||list" + std::to_string(list.id) + ".example^\n");
    }
  }

  // Creates and starts the core; a registry of one ad list unless the test wrote its own.
  void Start() {
    if (!std::filesystem::exists(Paths().DefaultFiltersFile)) WriteLists({{1, 1}});
    core_ = std::make_unique<TCoreService>([this](std::string_view command, std::string_view data) {
      std::lock_guard guard(lock_);
      messages_.emplace_back(std::string(command), std::string(data));
      changed_.notify_all();
    });
    core_->Logger().SetOnLogMessage([this](TVEQLogger&, const std::string& text) {
      std::lock_guard guard(lock_);
      log_.push_back(text);
      changed_.notify_all();
    });
    core_->FilterManager().SetUpdateUrl("");
    core_->Initialize();
    core_->StopTimers();
    // Started means its first engine is built: that line would otherwise land in a test's log.
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(30), [this] {
      return std::any_of(log_.begin(), log_.end(), [](const std::string& line) {
        return line.find("[Core] Filtering engine ready") != std::string::npos;
      });
    });
  }

  void Command(const std::string& command, const std::string& data = "") {
    core_->HandleIpcCommand(command, data);
  }

  std::size_t Count(const std::string& command) {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const auto& [name, data] : messages_) count += name == command ? 1 : 0;
    return count;
  }
  // The data texts of that command's messages so far.
  std::vector<std::string> Messages(const std::string& command) {
    std::lock_guard guard(lock_);
    std::vector<std::string> found;
    for (const auto& [name, data] : messages_) {
      if (name == command) found.push_back(data);
    }
    return found;
  }
  // Waits until that command has been sent n times in all; false after a minute.
  bool AwaitMessages(const std::string& command, std::size_t n) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(60), [&] {
      std::size_t count = 0;
      for (const auto& [name, data] : messages_) count += name == command ? 1 : 0;
      return count >= n;
    });
  }
  // Waits until the log holds that line n times in all; false after a minute.
  bool AwaitLine(const std::string& line, std::size_t n = 1) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(60), [&] {
      std::size_t count = 0;
      for (const std::string& logged : log_) count += logged == line ? 1 : 0;
      return count >= n;
    });
  }
  std::vector<std::string> TakeLog() {
    std::lock_guard guard(lock_);
    return std::exchange(log_, {});
  }
  std::size_t CountLine(const std::string& line) {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const std::string& logged : log_) count += logged == line ? 1 : 0;
    return count;
  }
  // Waits until the system task has done what was asked of it.
  bool AwaitSystemTask() { return core_->SystemTask().WaitIdle(std::chrono::seconds(60)); }
  // Waits until a pass over new databases the system task started is done, with what its
  // workers posted back.
  bool AwaitNewDatabasesPass() {
    if (!AwaitSystemTask()) return false;
    TBrowserUtils::AwaitNewDatabasesPass();
    return AwaitSystemTask();
  }
  // Waits for the certificate task's outcome (the import makes a key, which takes a while).
  bool AwaitCertificates() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!core_->NFSDK().GetCertificatesInstalled() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return core_->NFSDK().GetCertificatesInstalled();
  }

  DriverTestEnv env_{KitLibraries::Scripted};
  ScopedMemoryRegistry registry_;
  std::shared_ptr<RecordingTrustStore> trust_ = std::make_shared<RecordingTrustStore>();
  ScopedSeam<TSystemFolders> folders_{&SetSystemFolders,
                                      {.AutostartDir = env_.Dir() + "autostart/",
                                       .UnitDirs = {env_.Dir() + "units/"},
                                       .PolkitRulesDir = env_.Dir() + "polkit/"}};
  ScopedSeam<std::shared_ptr<ITaskScheduler>> scheduler_{
      &SetTaskScheduler,
      MakeSystemdTaskScheduler(env_.Dir() + "units/",
                               [](const std::vector<std::string>&) { return true; })};
  ScopedSeam<std::shared_ptr<IFirewallStore>> firewall_{
      &TFirewallUtils::SetStore, MakeJsonFirewallStore(env_.Dir() + "firewall.json")};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> messages_;  // under lock_
  std::vector<std::string> log_;                               // under lock_
  std::unique_ptr<TCoreService> core_;
};

}  // namespace veq::test
