#pragma once
// ILocalProxyHost for tests: the real settings store, engine, allowlist, user rules and block
// counter over a temporary data folder (FakeCoreServices), the core's embedded manager script,
// a fixed installation id, desktop programs that keep what they were asked, the user the
// interception layer names for the test's own connections (the test's, unless set), members
// who may change settings (the test's user and root), and a port sink that keeps what it was
// given.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/local_proxy/local_proxy_host.h"
#include "core/veq_resource.h"
#include "engine/user/user_rules.h"
#include "http/html/filter_injection.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/support/recording_log.h"

namespace veq::test {

class TestLocalProxyHost final : public ILocalProxyHost {
 public:
  explicit TestLocalProxyHost(TVEQEngine::TEngineBuilder builder = {}) : core(std::move(builder)) {}

  bool IsEngineEnabled() override { return core.Engine().Enabled(); }
  bool AwaitEngineBuild(std::chrono::milliseconds bound, std::stop_token stop) override {
    return core.Engine().AwaitBuild(core.Engine().RequestedBuild(), bound, std::move(stop));
  }
  bool IsGuiOnline() override { return core.guiOnline; }
  TSettingsComponent& Settings() override { return core.Settings(); }
  IUserRules& UserRules() override { return userRules; }
  IWhitelist& Whitelist() override { return core.Whitelist(); }
  IFilterBlockCounter& BlockCounter() override { return core.BlockCounter(); }
  ILogPtr Log() override { return log; }
  std::string BuildInjectedScript(std::string_view domain, std::string_view url,
                                  std::string_view app, std::string_view referer) override {
    return TFilterInjection(core, domain, url, app, referer).Script();
  }
  std::string ManagerScript() override { return manager_.GetResourceAsString(); }
  std::string GetPageToken(std::string_view origin) override { return core.GetPageToken(origin); }
  std::string GetInstallationId() override { return installationId; }
  std::optional<std::uint32_t> ProxiedUser(const TLoopbackEnds&) override {
    std::lock_guard guard(lock_);
    return proxiedUser_;
  }
  bool MayChangeSettings(std::uint32_t userId) override {
    std::lock_guard guard(lock_);
    return members_.contains(userId);
  }
  void AddMember(std::uint32_t userId) {
    std::lock_guard guard(lock_);
    members_.insert(userId);
  }
  // The user the interception layer names for every connection to the server, taking each for
  // one of its own; nullopt: it takes none.
  void SetProxiedUser(std::optional<std::uint32_t> userId) {
    std::lock_guard guard(lock_);
    proxiedUser_ = userId;
  }
  bool AskDesktop(std::string_view command, const std::string& data) override {
    std::lock_guard guard(lock_);
    if (!core.guiOnline) return false;
    asked_.push_back(std::string(command) + " " + data);
    return true;
  }
  // "command data" of each question, in order.
  std::vector<std::string> Asked() const {
    std::lock_guard guard(lock_);
    return asked_;
  }

  FakeCoreServices core;  // first: it makes the data folder the others use
  std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
  TUserRules userRules{log};
  std::string installationId = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";

 private:
  TVEQResource manager_{"manager"};
  mutable std::mutex lock_;
  std::vector<std::string> asked_;
  // The test's own user, and so root when the tests run as root, may change settings.
  std::optional<std::uint32_t> proxiedUser_ = static_cast<std::uint32_t>(::geteuid());
  std::set<std::uint32_t> members_{static_cast<std::uint32_t>(::geteuid()), 0};
};

class RecordingPortSink final : public ILocalProxyPortSink {
 public:
  void SetLocalProxyPorts(const TLocalProxyPorts& ports) override {
    std::lock_guard guard(lock_);
    given_.push_back(ports);
  }
  std::vector<TLocalProxyPorts> Given() const {
    std::lock_guard guard(lock_);
    return given_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<TLocalProxyPorts> given_;
};

}  // namespace veq::test
