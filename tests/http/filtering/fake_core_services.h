#pragma once
// ICoreServices for tests: real components over a temporary data folder, with the two flags set
// by the test and the counted items and reports recorded, and the core's embedded block page and
// content script template.
// Builds the engine from the given rules or lists once, before the test (or benchmark) starts.

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/core_resources.h"
#include "engine/user/https_rules.h"
#include "engine/user/whitelist.h"
#include "engine/veq_engine.h"
#include "foundation/files/paths.h"
#include "foundation/filters/filter_manager.h"
#include "foundation/settings/settings_component.h"
#include "http/filtering/core_services.h"
#include "http/filtering/filter_block_counter.h"
#include "http/filtering/frame_sources.h"
#include "http/filtering/page_secrets.h"
#include "http/html/html_filter_host.h"
#include "tests/support/file_io.h"
#include "tests/support/recording_log.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

class FakeCoreServices final : public ICoreServices {
 public:
  struct TReport {
    IBlockResponsePtr blockResponse;
    INetworkRulePtr rule;
    IFilterMatchPtr match;
  };

  explicit FakeCoreServices(TVEQEngine::TEngineBuilder builder = {})
      : dataDir_(InitializedPaths()), engine_(std::move(builder)) {
    engine_.SetLog(log_);
    settings_.SetAutoSave(false);
    settings_.SetSettingsFilePath(Paths().SettingsFile);
    filterManager_.SetAutoSave(false);
    filterManager_.SetUpdateUrl("");
  }

  // Builds the engine from `rules` (one list, id 1) and waits until it is in place.
  void LoadRules(const std::string& rules) {
    const std::string file = dataDir_->Path() + "rules.txt";
    WriteFile(file, rules);
    LoadFilters({TFilterInfo{1, file, true}});
  }

  // Builds the engine from the lists and waits until it is in place.
  void LoadFilters(std::vector<TFilterInfo> filters) {
    std::mutex lock;
    std::condition_variable reloaded;
    bool done = false;
    engine_.OnEngineReloaded = [&](TVEQEngine&) {
      std::lock_guard guard(lock);
      done = true;
      reloaded.notify_all();
    };
    engine_.SetFilters(std::move(filters));
    engine_.Reload();
    std::unique_lock guard(lock);
    reloaded.wait(guard, [&] { return done; });
    guard.unlock();
    engine_.Shutdown(10000);  // the build thread has ended before the handler goes away
    engine_.OnEngineReloaded = nullptr;
    engine_.Start();
  }

  TVEQEngine& Engine() override { return engine_; }
  TSettingsComponent& Settings() override { return settings_; }
  IWhitelist& Whitelist() override { return whitelist_; }
  THTTPSRules& HttpsRules() override { return httpsRules_; }
  TVEQFilterManager& FilterManager() override { return filterManager_; }
  IFilterBlockCounter& BlockCounter() override { return blockCounter_; }
  ILogPtr Log() override { return log_; }
  bool IsGuiOnline() override { return guiOnline; }
  bool IsRequestLogging() override { return requestLogging; }
  IHtmlFilterHost& HtmlFilterHost() override { return htmlFilterHost_; }
  std::string GetPageToken(std::string_view pageUrl) override {
    return secrets_.PageToken(pageUrl);
  }
  bool MayChangeSettings(std::uint32_t userId) override {
    askedUser = userId;
    return mayChangeSettings;
  }
  TPageSecrets& PageSecrets() override { return secrets_; }
  TFrameSources& FrameSources() override { return frameSources_; }
  std::string BlockPageTemplate() override { return CoreResource("blockpage"); }
  std::string InjectScriptTemplate() override { return scriptTemplate; }

  void CountBlockedRequest(std::int32_t filterId, std::int32_t count) override {
    std::lock_guard guard(lock_);
    counted_.emplace_back(filterId, count);
  }
  void ReportRequest(const IHttpTransaction&, const IBlockResponsePtr& blockResponse,
                     const INetworkRulePtr& rule, const IFilterMatchPtr& match,
                     const IFilterContextPtr&) override {
    std::lock_guard guard(lock_);
    reports_.push_back({blockResponse, rule, match});
  }

  // (filter id, count) of every CountBlockedRequest, in order.
  std::vector<std::pair<std::int32_t, std::int32_t>> Counted() const {
    std::lock_guard guard(lock_);
    return counted_;
  }
  std::vector<TReport> Reports() const {
    std::lock_guard guard(lock_);
    return reports_;
  }
  RecordingLog& Recorded() { return *log_; }
  std::string DataPath() const { return dataDir_->Path(); }

  bool guiOnline = true;
  bool mayChangeSettings = true;
  std::uint32_t askedUser = 0;  // of the last MayChangeSettings
  bool requestLogging = false;
  // The "veq" resource unless a test puts its own template here.
  std::string scriptTemplate = CoreResource("veq");

 private:
  static std::string CoreResource(const char* name) {
    const TResourceTable& table = CoreResources();
    for (std::size_t i = 0; i < table.Count; ++i) {
      const TResourceEntry& entry = table.Entries[i];
      if (std::strcmp(entry.Name, name) == 0) {
        return {reinterpret_cast<const char*>(entry.Data), entry.Size};
      }
    }
    return {};
  }
  static std::unique_ptr<TempDir> InitializedPaths() {
    auto dir = std::make_unique<TempDir>();
    TVEQPath::Initialize(dir->Path(), dir->Path());
    return dir;
  }

  std::unique_ptr<TempDir> dataDir_;
  std::shared_ptr<RecordingLog> log_ = std::make_shared<RecordingLog>();
  TVEQEngine engine_;
  TSettingsComponent settings_;
  TWhitelist whitelist_{log_};
  THTTPSRules httpsRules_{log_};
  TVEQFilterManager filterManager_;
  TFilterBlockCounter blockCounter_;
  TPageSecrets secrets_;
  TFrameSources frameSources_;
  TServiceHtmlFilterHost htmlFilterHost_{*this};
  mutable std::mutex lock_;
  std::vector<std::pair<std::int32_t, std::int32_t>> counted_;
  std::vector<TReport> reports_;
};

}  // namespace veq::test
