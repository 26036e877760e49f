#pragma once
// What the local server needs of the core service, and where it puts its ports. The core
// service implements the host; the driver-kit component takes the ports and diverts the self
// host's connections to them. Every operation may be called from any connection thread at once.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/local_proxy/loopback_peer.h"
#include "foundation/log.h"

namespace veq {

class TSettingsComponent;
class IUserRules;
class IWhitelist;
class IFilterBlockCounter;

class ILocalProxyHost {
 public:
  virtual ~ILocalProxyHost() = default;

  // The engine matches requests.
  virtual bool IsEngineEnabled() = 0;
  // Waits until the engine in use was built with every change of the user's rules made so far
  // (the build asked for last has ended), at most `bound` or until `stop` is asked; whether it
  // was.
  virtual bool AwaitEngineBuild(std::chrono::milliseconds bound, std::stop_token stop) = 0;
  // A desktop program is connected.
  virtual bool IsGuiOnline() = 0;
  virtual TSettingsComponent& Settings() = 0;
  virtual IUserRules& UserRules() = 0;
  virtual IWhitelist& Whitelist() = 0;
  virtual IFilterBlockCounter& BlockCounter() = 0;
  virtual ILogPtr Log() = 0;
  // The content script of the page (TFilterInjection); empty when it cannot be built.
  virtual std::string BuildInjectedScript(std::string_view domain, std::string_view url,
                                          std::string_view app, std::string_view referer) = 0;
  // The text of the "manager" resource.
  virtual std::string ManagerScript() = 0;
  // The key of the in-page manager of a page of this origin: the token its script tag carries,
  // which is its site's own.
  virtual std::string GetPageToken(std::string_view origin) = 0;
  // The key of the browser extension: the installation id, which pages never see.
  virtual std::string GetInstallationId() = 0;
  // Whether a connection to the local server is one the interception layer relayed, told by
  // both its ends, and then the user of the program behind it (NF_NO_USER: the kernel named
  // none); nullopt for any other connection.
  virtual std::optional<std::uint32_t> ProxiedUser(const TLoopbackEnds& ends) = 0;
  // The user may change the service's settings: the gate of the manager's injection.
  virtual bool MayChangeSettings(std::uint32_t userId) = 0;
  // Sends the command to every connected desktop program (a question, or that one closed);
  // false when none is connected.
  virtual bool AskDesktop(std::string_view command, const std::string& data) = 0;
};

// The four listening ports, 0 for a listener that is not bound.
struct TLocalProxyPorts {
  std::uint16_t PortV4 = 0;
  std::uint16_t PortV4SSL = 0;
  std::uint16_t PortV6 = 0;
  std::uint16_t PortV6SSL = 0;

  bool operator==(const TLocalProxyPorts&) const = default;
};

class ILocalProxyPortSink {
 public:
  virtual ~ILocalProxyPortSink() = default;
  virtual void SetLocalProxyPorts(const TLocalProxyPorts& ports) = 0;
};

}  // namespace veq
