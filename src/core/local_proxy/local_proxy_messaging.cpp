#include "core/local_proxy/local_proxy_messaging.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "core/local_proxy/local_proxy_host.h"
#include "engine/cosmetic/cosmetic_rule.h"
#include "engine/cosmetic/cosmetic_rule_parser.h"
#include "engine/user/user_rules.h"
#include "engine/user/whitelist.h"
#include "foundation/settings/settings_component.h"
#include "foundation/text/json_reader.h"
#include "foundation/text/json_writer.h"
#include "foundation/text/text_case.h"
#include "http/filtering/filter_block_counter.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::milliseconds kNoticeDelay{1000};

// A member read as text, as the clients' messages are read: numbers and Booleans in their JSON
// form, anything else absent or not a scalar as empty.
std::string Text(const Json& request, const char* key) {
  const auto found = request.find(key);
  if (found == request.end()) return {};
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number() || found->is_boolean()) return found->dump();
  return {};
}

std::vector<std::string> Strings(const Json& request, const char* key) {
  std::vector<std::string> items;
  const auto found = request.find(key);
  if (found == request.end() || !found->is_array()) return items;
  for (const Json& item : *found) {
    if (item.is_string()) items.push_back(item.get<std::string>());
  }
  return items;
}

Json ReplyOf(const Json& request) {
  Json reply = Json::object();
  for (const char* key : {"action", "client", "key", "requestId", "type"}) {
    reply[key] = Text(request, key);
  }
  return reply;
}

// The host of an http or https origin; empty for any other origin.
std::string PageHost(const std::string& origin) {
  const std::string lower = AsciiLowerCase(origin);
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return {};
  return TURLUtils::GetHost(origin);
}

bool SameSite(std::string_view domain, std::string_view host) {
  return !domain.empty() && NormalizeAllowlistSite(domain) == NormalizeAllowlistSite(host);
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// A line the page may add: one element-hiding rule that applies to its own site only. The rules
// file holds one rule a line, so a line break would smuggle in a rule for every site.
bool IsPageHidingRule(const std::string& line, const std::string& host) {
  if (line.empty() || HasControlCharacter(line)) return false;
  try {
    if (SplitByMarker(line).Marker != "##") return false;
    const TCosmeticRule rule(line, -1, -1);
    return rule.GetType() == TCosmeticRuleType::ctElementHiding &&
           rule.GetPermittedDomains().size() == 1 &&
           SameSite(rule.GetPermittedDomains().front(), host);
  } catch (const std::exception&) {
    return false;
  }
}

bool IsListedOrigin(const std::string& origins, const std::string& origin) {
  if (origin.empty()) return false;
  std::size_t at = 0;
  while (at < origins.size()) {
    const std::size_t start = origins.find_first_not_of(" \t\r\n", at);
    if (start == std::string::npos) break;
    std::size_t end = origins.find_first_of(" \t\r\n", start);
    if (end == std::string::npos) end = origins.size();
    if (std::string_view(origins).substr(start, end - start) == origin) return true;
    at = end;
  }
  return false;
}

}  // namespace

TLocalProxyMessaging::TLocalProxyMessaging(ILocalProxyHost& host, TBroadcast broadcast)
    : FHost(host), FBroadcast(std::move(broadcast)) {}

TLocalProxyMessaging::~TLocalProxyMessaging() { Stop(); }

void TLocalProxyMessaging::LocalProxyMessage(ILocalProxyClient& connection, std::string_view text) {
  const Json request = ReadJson<Json>(text, false);
  if (!request.is_object()) return;
  const std::string client = Text(request, "client");
  if (client == "GUI") {
    connection.SendText(HandleGuiClientMessage(request, connection.Origin()));
  } else if (client == "EXT") {
    connection.SendText(HandleExtensionClientMessage(request, connection.Origin()));
  }
}

std::string TLocalProxyMessaging::HandleGuiClientMessage(const Json& request,
                                                         const std::string& origin) {
  const std::string host = PageHost(origin);
  const std::string key = Text(request, "key");
  if (host.empty() || key.empty() || key != FHost.GetPageToken()) return {};

  Json reply = ReplyOf(request);
  reply["result"] = false;
  try {
    const std::string type = Text(request, "type");
    const std::string action = Text(request, "action");
    const std::string domain = Text(request, "domain");
    if (type == "rules" && action == "add") {
      const std::string rule = Text(request, "rule");
      if (IsPageHidingRule(rule, host)) {
        FHost.UserRules().Add(rule);
        NotifyExtensionUpdate();
        reply["result"] = true;
      }
    } else if (type == "whitelist" && action == "add") {
      if (SameSite(domain, host)) {
        FHost.Whitelist().Add(domain);
        NotifyExtensionUpdate();
        reply["result"] = true;
      }
    } else if (type == "whitelist" && action == "remove") {
      if (SameSite(domain, host)) {
        const std::vector<std::string> sites = FHost.Whitelist().GetItems();
        for (std::size_t i = 0; i < sites.size(); ++i) {
          if (sites[i] == domain) {
            FHost.Whitelist().Delete(static_cast<int>(i));
            break;
          }
        }
        NotifyExtensionUpdate();
        reply["result"] = true;
      }
    } else if (type == "auto_hide" && (action == "add" || action == "remove")) {
      FHost.Settings().SetOrvaneManagerAutoHide(action == "add");
      reply["result"] = true;
    } else if (type == "counter" && action == "get") {
      if (SameSite(domain, host)) {
        reply["count"] = FHost.BlockCounter().Get(domain, true);
        reply["result"] = true;
      }
    }
  } catch (const std::exception&) {
    // Answered with what was reached.
  }
  return WriteJson(reply);
}

std::string TLocalProxyMessaging::HandleExtensionClientMessage(const Json& request,
                                                               const std::string& origin) {
  Json reply = ReplyOf(request);
  TSettingsComponent& settings = FHost.Settings();
  reply["active"] = settings.GetProtectionEnabled() && FHost.IsGuiOnline();
  reply["result"] = false;
  if (!IsListedOrigin(settings.GetExtensionOrigins(), origin)) return WriteJson(reply);

  const std::string type = Text(request, "type");
  const std::string installationId = FHost.GetInstallationId();
  if (type == "get_key") {
    reply["key"] = installationId;
    reply["result"] = true;
    return WriteJson(reply);
  }
  if (Text(request, "key") != installationId || type != "settings") return WriteJson(reply);

  const std::string action = Text(request, "action");
  if (action == "get") {
    reply["version"] = settings.GetSyncVersion();
    reply["rules"] = FHost.UserRules().GetItems();
    reply["whitelist"] = FHost.Whitelist().GetItems();
    reply["result"] = true;
  } else if (action == "set") {
    const auto version = request.find("version");
    if (version != request.end() && version->is_number_integer() &&
        version->get<std::int64_t>() > settings.GetSyncVersion() &&
        version->get<std::int64_t>() <= INT32_MAX) {
      settings.SetSyncVersion(version->get<std::int32_t>());
      FHost.UserRules().SetItems(Strings(request, "rules"));
      FHost.Whitelist().SetItems(Strings(request, "whitelist"));
      reply["result"] = true;
    }
  }
  return WriteJson(reply);
}

void TLocalProxyMessaging::NotifyExtensionUpdate() {
  FHost.Settings().IncrementSyncVersion();
  std::list<TNotice> finished;  // joined after the lock is released
  std::lock_guard lock(FLock);
  if (FStopped) return;
  for (auto it = FNotices.begin(); it != FNotices.end();) {
    const auto next = std::next(it);
    if (it->Done) finished.splice(finished.end(), FNotices, it);
    it = next;
  }
  TNotice& notice = FNotices.emplace_back();
  notice.Thread = std::jthread([this, &notice](std::stop_token stop) { RunNotice(stop, &notice); });
}

void TLocalProxyMessaging::RunNotice(std::stop_token stop, TNotice* notice) {
  {
    std::unique_lock lock(FLock);
    FWake.wait_for(lock, stop, kNoticeDelay, [] { return false; });
  }
  if (!stop.stop_requested()) {
    try {
      FBroadcast(R"({"action":"updated"})");
    } catch (const std::exception&) {
      // A notice that cannot be sent is dropped.
    }
  }
  std::lock_guard lock(FLock);
  notice->Done = true;
}

void TLocalProxyMessaging::Stop() {
  std::list<TNotice> notices;
  {
    std::lock_guard lock(FLock);
    FStopped = true;
    notices.swap(FNotices);
  }
  for (TNotice& notice : notices) notice.Thread.request_stop();
}

}  // namespace veq
