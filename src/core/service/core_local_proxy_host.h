#pragma once
// The core service as the local server sees it: its host, and the sink of the server's ports,
// which go to the driver-kit component.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/local_proxy/local_proxy_host.h"

namespace veq {

class TCoreService;

class TCoreLocalProxyHost final : public ILocalProxyHost, public ILocalProxyPortSink {
 public:
  explicit TCoreLocalProxyHost(TCoreService& core) : core_(core) {}

  bool IsEngineEnabled() override;
  bool AwaitEngineBuild(std::chrono::milliseconds bound, std::stop_token stop) override;
  bool IsGuiOnline() override;
  TSettingsComponent& Settings() override;
  IUserRules& UserRules() override;
  IWhitelist& Whitelist() override;
  IFilterBlockCounter& BlockCounter() override;
  ILogPtr Log() override;
  std::string BuildInjectedScript(std::string_view domain, std::string_view url,
                                  std::string_view app, std::string_view referer) override;
  std::string ManagerScript() override;
  std::string GetPageToken(std::string_view origin) override;
  std::string GetInstallationId() override;
  std::optional<std::uint32_t> ProxiedUser(const TLoopbackEnds& ends) override;
  bool MayChangeSettings(std::uint32_t userId) override;
  bool AskDesktop(std::string_view command, const std::string& data) override;

  void SetLocalProxyPorts(const TLocalProxyPorts& ports) override;

 private:
  TCoreService& core_;
};

}  // namespace veq
