#include "core/service/core_local_proxy_host.h"

#include <utility>

#include "core/driver/nfsdk.h"
#include "core/service/core_service.h"
#include "http/html/filter_injection.h"
#include "kit/kit_table.h"
#include "kit/network/ip_address.h"

namespace veq {

bool TCoreLocalProxyHost::IsEngineEnabled() { return core_.Engine().Enabled(); }
bool TCoreLocalProxyHost::AwaitEngineBuild(std::chrono::milliseconds bound, std::stop_token stop) {
  TVEQEngine& engine = core_.Engine();
  return engine.AwaitBuild(engine.RequestedBuild(), bound, std::move(stop));
}
bool TCoreLocalProxyHost::IsGuiOnline() { return core_.IsGuiOnline(); }
TSettingsComponent& TCoreLocalProxyHost::Settings() { return core_.Settings(); }
IUserRules& TCoreLocalProxyHost::UserRules() { return core_.UserRules(); }
IWhitelist& TCoreLocalProxyHost::Whitelist() { return core_.Whitelist(); }
IFilterBlockCounter& TCoreLocalProxyHost::BlockCounter() { return core_.BlockCounter(); }
ILogPtr TCoreLocalProxyHost::Log() { return core_.Log(); }

std::string TCoreLocalProxyHost::BuildInjectedScript(std::string_view domain, std::string_view url,
                                                     std::string_view app,
                                                     std::string_view referer) {
  return TFilterInjection(core_, domain, url, app, referer).Script();
}

std::string TCoreLocalProxyHost::ManagerScript() { return core_.ManagerScript(); }
std::string TCoreLocalProxyHost::GetPageToken(std::string_view origin) {
  return core_.GetPageToken(origin);
}
std::string TCoreLocalProxyHost::GetInstallationId() { return TSettingsComponent::GetUUID(); }

std::optional<std::uint32_t> TCoreLocalProxyHost::ProxiedUser(const TLoopbackEnds& ends) {
  const auto lookup = TKitTable::Functions().nf_getTcpUpstreamUser;
  const auto kitEnd = kit::TIpAddress::Parse(ends.PeerAddress);
  const auto serverEnd = kit::TIpAddress::Parse(ends.LocalAddress);
  if (lookup == nullptr || !kitEnd || !serverEnd) return std::nullopt;
  // The kit's socket is the server's peer: its own end is the peer's, its remote ours.
  std::uint8_t local[NF_MAX_ADDRESS_LENGTH] = {};
  std::uint8_t remote[NF_MAX_ADDRESS_LENGTH] = {};
  kit::WriteSocketAddress(*kitEnd, ends.PeerPort, local);
  kit::WriteSocketAddress(*serverEnd, ends.LocalPort, remote);
  std::uint32_t user = NF_NO_USER;
  if (!lookup(local, remote, &user)) return std::nullopt;
  return user;
}

bool TCoreLocalProxyHost::MayChangeSettings(std::uint32_t userId) {
  return core_.MayChangeSettings(userId);
}

bool TCoreLocalProxyHost::AskDesktop(std::string_view command, const std::string& data) {
  if (!core_.IsGuiOnline()) return false;
  core_.BroadcastText(command, data);
  return true;
}

void TCoreLocalProxyHost::SetLocalProxyPorts(const TLocalProxyPorts& ports) {
  TNFSDK& nfsdk = core_.NFSDK();
  nfsdk.SetPortV4(ports.PortV4);
  nfsdk.SetPortV4SSL(ports.PortV4SSL);
  nfsdk.SetPortV6(ports.PortV6);
  nfsdk.SetPortV6SSL(ports.PortV6SSL);
}

}  // namespace veq
