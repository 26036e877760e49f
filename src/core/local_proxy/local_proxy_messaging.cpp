#include "core/local_proxy/local_proxy_messaging.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_set>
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
#include "rules/url/domain_utils.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::chrono::milliseconds kNoticeDelay{1000};
// How long a notice waits for the engine that holds the change; a rebuild of every list takes
// seconds on a busy machine.
constexpr std::chrono::minutes kEngineBuildWait{2};
constexpr std::chrono::minutes kPageChangeWindow{1};
// Sites whose changes are all older than the window are forgotten once this many are kept.
constexpr std::size_t kKeptSites = 1024;

// A member read as text, as the clients' messages are read: numbers and Booleans in their JSON
// form, anything else absent or not a scalar as empty.
std::string TextField(const Json& request, const char* key) {
  const auto found = request.find(key);
  if (found == request.end()) return {};
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number() || found->is_boolean()) return found->dump();
  return {};
}

// The member as a whole list of entries: an array of texts without line breaks (each list file
// keeps one entry a line); none for anything else, so that a mistaken message empties nothing.
std::optional<std::vector<std::string>> Entries(const Json& request, const char* key) {
  const auto found = request.find(key);
  if (found == request.end() || !found->is_array()) return std::nullopt;
  std::vector<std::string> items;
  for (const Json& item : *found) {
    if (!item.is_string()) return std::nullopt;
    const auto& text = item.get_ref<const std::string&>();
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return std::nullopt;
    }
    items.push_back(text);
  }
  return items;
}

Json ReplyOf(const Json& request) {
  Json reply = Json::object();
  for (const char* key : {"action", "client", "key", "requestId", "type"}) {
    reply[key] = TextField(request, key);
  }
  return reply;
}

// The host of an http or https origin in its one spelling; empty for any other origin.
std::string PageHost(const std::string& origin) {
  const std::string lower = AsciiLowerCase(origin);
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return {};
  return TURLUtils::CanonicalHost(TURLUtils::GetHost(origin));
}

bool SameSite(std::string_view domain, std::string_view host) {
  return !domain.empty() && NormalizeAllowlistSite(domain) == NormalizeAllowlistSite(host);
}

// Whether a page of `host` may add or remove what concerns `domain`: its exact host, or the part
// of the host its owner holds, which is never a public suffix (TDomainUtils::OwnedDomain). With
// "www." taken off instead, a page on "www.<suffix>" would speak for every name under it.
bool MaySpeakFor(std::string_view domain, const std::string& host) {
  if (domain.empty()) return false;
  const std::string asked = TURLUtils::CanonicalHost(domain);
  if (asked == host) return true;
  const std::string_view owned = TDomainUtils::OwnedDomain(host);
  return !owned.empty() && asked == owned;
}

// What a page's changes are counted against: the part of its host its owner holds, so that the
// sub-domains of one site share the budget and the sites under one public suffix (github.io,
// com.bd) have one each; an address or a bare suffix counts as itself.
std::string SiteOf(const std::string& host) {
  const std::string normal = NormalizeAllowlistSite(host);
  const std::string_view owned = TDomainUtils::OwnedDomain(normal);
  return owned.empty() ? normal : std::string(owned);
}

// Whether the hiding rule's domains (before "##") are `site` (lower case) or one of its
// sub-domains; without copies, since every rule of the user is asked on each page rule.
bool IsRuleOfSite(std::string_view rule, std::string_view site) {
  const std::size_t marker = rule.find("##");
  if (marker == std::string_view::npos) return false;
  const std::string_view domain = rule.substr(0, marker);
  if (domain.size() < site.size()) return false;
  const std::size_t start = domain.size() - site.size();
  return EqualsIgnoreAsciiCase(domain.substr(start), site) &&
         (start == 0 || domain[start - 1] == '.');
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// A line the page may add: one element-hiding rule for a domain the page may speak for. The rules
// file holds one rule a line, so a line break would smuggle in a rule for every site.
bool IsPageHidingRule(const std::string& line, const std::string& host) {
  if (line.empty() || HasControlCharacter(line)) return false;
  try {
    if (SplitByMarker(line).Marker != "##") return false;
    const TCosmeticRule rule(line, -1, -1);
    return rule.GetType() == TCosmeticRuleType::ctElementHiding &&
           rule.GetPermittedDomains().size() == 1 &&
           MaySpeakFor(rule.GetPermittedDomains().front(), host);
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

TLocalProxyMessaging::TLocalProxyMessaging(ILocalProxyHost& host, TBroadcast broadcast,
                                           TClock clock)
    : FHost(host),
      FBroadcast(std::move(broadcast)),
      FClock(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }),
      FPruneAt(kKeptSites) {}

TLocalProxyMessaging::~TLocalProxyMessaging() { Stop(); }

void TLocalProxyMessaging::LocalProxyMessage(ILocalProxyClient& connection, std::string_view text) {
  const Json request = ReadJson<Json>(text, false);
  if (!request.is_object()) return;
  const std::string client = TextField(request, "client");
  if (client == "GUI") {
    connection.SendText(HandleGuiClientMessage(connection, request));
  } else if (client == "EXT") {
    connection.SendText(HandleExtensionClientMessage(connection, request));
  }
}

std::string TLocalProxyMessaging::HandleGuiClientMessage(ILocalProxyClient& connection,
                                                         const Json& request) {
  const std::string host = PageHost(connection.Origin());
  const std::string key = TextField(request, "key");
  if (!connection.Proxied() || host.empty() || key.empty() ||
      key != FHost.GetPageToken(connection.Origin()) ||
      !FHost.MayChangeSettings(connection.User())) {
    return {};
  }
  connection.RaiseMessageLimit(kPageMessageLimit);
  const std::string site = SiteOf(host);

  Json reply = ReplyOf(request);
  reply["result"] = false;
  try {
    const std::string type = TextField(request, "type");
    const std::string action = TextField(request, "action");
    const std::string domain = TextField(request, "domain");
    if (type == "rules" && action == "add") {
      const std::string rule = TextField(request, "rule");
      if (IsPageHidingRule(rule, host) && TakePageChange(site)) {
        reply["result"] = GatherPageRule(rule, site);
      }
    } else if (type == "whitelist" && action == "add") {
      // Added only once the user says so: "result" stays false, "confirm" tells whether the
      // desktop program asks.
      reply["confirm"] =
          MaySpeakFor(domain, host) && TakePageChange(site) && AskToAllowlist(connection, domain);
    } else if (type == "whitelist" && action == "remove") {
      if (MaySpeakFor(domain, host) && TakePageChange(site)) {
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

std::string TLocalProxyMessaging::HandleExtensionClientMessage(ILocalProxyClient& connection,
                                                               const Json& request) {
  Json reply = ReplyOf(request);
  TSettingsComponent& settings = FHost.Settings();
  reply["active"] = settings.GetProtectionEnabled() && FHost.IsGuiOnline();
  reply["result"] = false;
  if (!connection.Proxied() ||
      !IsListedOrigin(settings.GetExtensionOrigins(), connection.Origin()) ||
      !FHost.MayChangeSettings(connection.User())) {
    return WriteJson(reply);
  }

  const std::string type = TextField(request, "type");
  const std::string installationId = FHost.GetInstallationId();
  if (type == "get_key") {
    connection.RaiseMessageLimit(kExtensionMessageLimit);
    reply["key"] = installationId;
    reply["result"] = true;
    return WriteJson(reply);
  }
  if (TextField(request, "key") != installationId) return WriteJson(reply);
  connection.RaiseMessageLimit(kExtensionMessageLimit);
  if (type != "settings") return WriteJson(reply);

  const std::string action = TextField(request, "action");
  if (action == "get") {
    reply["version"] = settings.GetSyncVersion();
    reply["rules"] = FHost.UserRules().GetItems();
    reply["whitelist"] = FHost.Whitelist().GetItems();
    reply["result"] = true;
  } else if (action == "set") {
    const auto version = request.find("version");
    const auto rules = Entries(request, "rules");
    const auto whitelist = Entries(request, "whitelist");
    if (version != request.end() && version->is_number_integer() &&
        version->get<std::int64_t>() > settings.GetSyncVersion() &&
        version->get<std::int64_t>() <= INT32_MAX && rules && whitelist) {
      settings.SetSyncVersion(version->get<std::int32_t>());
      FHost.UserRules().SetItems(*rules);
      FHost.Whitelist().SetItems(*whitelist);
      reply["result"] = true;
    }
  }
  return WriteJson(reply);
}

bool TLocalProxyMessaging::TakePageChange(const std::string& site) {
  const auto now = FClock();
  std::lock_guard lock(FLock);
  if (FPageChanges.size() >= FPruneAt) {
    std::erase_if(FPageChanges, [&](const auto& entry) {
      return entry.second.empty() || entry.second.back() + kPageChangeWindow <= now;
    });
    // Pruned again only once as many more sites came, so that each change costs little.
    FPruneAt = std::max(kKeptSites, 2 * FPageChanges.size());
  }
  auto& changes = FPageChanges[site];
  while (!changes.empty() && changes.front() + kPageChangeWindow <= now) changes.pop_front();
  if (changes.size() >= static_cast<std::size_t>(kPageChangesPerMinute)) return false;
  changes.push_back(now);
  return true;
}

bool TLocalProxyMessaging::AskToAllowlist(const ILocalProxyClient& connection,
                                          const std::string& domain) {
  const auto now = FClock();
  std::uint64_t id = 0;
  TEndedQuestions expired;
  bool open = false;
  {
    std::lock_guard lock(FLock);
    expired = TakeExpiredQuestions(now);
    std::erase_if(FRefusals, [&](const auto& entry) {
      return entry.second + kAllowlistRefusalLifetime <= now;
    });
    const std::string site = NormalizeAllowlistSite(domain);
    const auto asked = std::find_if(FQuestions.begin(), FQuestions.end(), [&](const auto& entry) {
      return NormalizeAllowlistSite(entry.second.Domain) == site;
    });
    open = asked != FQuestions.end();
    if (open) asked->second.Pages.insert(&connection);
    // Each question is a chance of a yes by mistake: a refused site does not ask again soon.
    if (!open && !FStopped && !FRefusals.contains(site) &&
        FQuestions.size() < kOpenAllowlistQuestions) {
      id = ++FLastQuestion;
      FQuestions.emplace(id, TAllowlistQuestion{domain, now, {&connection}});
    }
  }
  TellQuestionsClosed(expired);
  if (open) return true;
  if (id == 0) return false;
  Json question = Json::object();
  question["id"] = id;
  question["domain"] = domain;
  if (FHost.AskDesktop("ConfirmAllowlist", WriteJson(question))) return true;
  std::lock_guard lock(FLock);
  FQuestions.erase(id);
  return false;
}

bool TLocalProxyMessaging::AnswerAllowlistQuestion(std::uint64_t id, bool allow) {
  std::string domain;
  bool expired = false;
  {
    std::lock_guard lock(FLock);
    const auto found = FQuestions.find(id);
    if (found == FQuestions.end()) return false;
    const auto now = FClock();
    expired = found->second.Asked + kAllowlistQuestionLifetime <= now;
    domain = std::move(found->second.Domain);
    FQuestions.erase(found);
    if (!expired && !allow) FRefusals[NormalizeAllowlistSite(domain)] = now;
  }
  if (!expired && allow) {
    FHost.Whitelist().Add(domain);
    NotifyExtensionUpdate();
  }
  // The other desktop programs close it; the allowlist has the site before they hear.
  TellQuestionsClosed({{id, domain}});
  return !expired;
}

void TLocalProxyMessaging::EndExpiredAllowlistQuestions() {
  TEndedQuestions expired;
  {
    std::lock_guard lock(FLock);
    expired = TakeExpiredQuestions(FClock());
  }
  TellQuestionsClosed(expired);
}

void TLocalProxyMessaging::ConnectionClosed(const ILocalProxyClient& connection) {
  TEndedQuestions ended;
  {
    std::lock_guard lock(FLock);
    for (auto it = FQuestions.begin(); it != FQuestions.end();) {
      auto& pages = it->second.Pages;
      if (pages.erase(&connection) == 0 || !pages.empty()) {
        ++it;
        continue;
      }
      ended.emplace_back(it->first, std::move(it->second.Domain));
      it = FQuestions.erase(it);
    }
  }
  if (const ILogPtr log = FHost.Log()) {
    for (const auto& [id, domain] : ended) {
      log->Info("[Rules] A page's allowlist request ended with its page: " + domain);
    }
  }
  TellQuestionsClosed(ended);
}

TLocalProxyMessaging::TEndedQuestions TLocalProxyMessaging::TakeExpiredQuestions(
    std::chrono::steady_clock::time_point now) {
  TEndedQuestions expired;
  for (auto it = FQuestions.begin(); it != FQuestions.end();) {
    if (it->second.Asked + kAllowlistQuestionLifetime > now) {
      ++it;
      continue;
    }
    expired.emplace_back(it->first, std::move(it->second.Domain));
    it = FQuestions.erase(it);
  }
  return expired;
}

void TLocalProxyMessaging::TellQuestionsClosed(const TEndedQuestions& ended) {
  for (const auto& [id, domain] : ended) {
    Json closed = Json::object();
    closed["id"] = id;
    closed["domain"] = domain;
    FHost.AskDesktop("AllowlistQuestionClosed", WriteJson(closed));
  }
}

bool TLocalProxyMessaging::GatherPageRule(const std::string& rule, const std::string& site) {
  std::unordered_set<std::string> ofSite;
  for (std::string& line : FHost.UserRules().GetItems()) {
    if (IsRuleOfSite(line, site)) ofSite.insert(std::move(line));
  }
  std::lock_guard lock(FLock);
  if (FStopped) return false;
  // Rules being written are in both lists for a moment: each counts once.
  for (const std::string& line : FGatheredRules) {
    if (IsRuleOfSite(line, site)) ofSite.insert(line);
  }
  const bool known =
      ofSite.contains(rule) ||
      std::find(FGatheredRules.begin(), FGatheredRules.end(), rule) != FGatheredRules.end();
  if (known) return true;
  if (ofSite.size() >= kPageRulesPerSite) return false;
  FGatheredRules.push_back(rule);
  ScheduleNotice();
  return true;
}

void TLocalProxyMessaging::NotifyExtensionUpdate() {
  FHost.Settings().IncrementSyncVersion();
  std::lock_guard lock(FLock);
  ScheduleNotice();
}

void TLocalProxyMessaging::ScheduleNotice() {
  if (FStopped || FNoticeWaiting) return;
  for (auto it = FNotices.begin(); it != FNotices.end();) {
    // A finished thread is joined here, under the lock: it has nothing left to take.
    it = it->Done ? FNotices.erase(it) : std::next(it);
  }
  FNoticeWaiting = true;
  TNotice& notice = FNotices.emplace_back();
  notice.Thread = std::jthread([this, &notice](std::stop_token stop) { RunNotice(stop, &notice); });
}

void TLocalProxyMessaging::RunNotice(std::stop_token stop, TNotice* notice) {
  std::vector<std::string> rules;
  bool due;
  {
    std::unique_lock lock(FLock);
    FWake.wait_for(lock, stop, kNoticeDelay, [] { return false; });
    // Decided once: a notice that has begun writes even when Stop comes meanwhile.
    due = !stop.stop_requested();
    if (due) {
      // Changes from now on get a notice of their own.
      FNoticeWaiting = false;
      rules = FGatheredRules;
    }
  }
  if (due) {
    try {
      WriteGatheredRules(rules);
      // Pages load again on the notice: before the engine holds the change, a hidden element
      // would come back.
      FHost.AwaitEngineBuild(kEngineBuildWait, stop);
      if (!stop.stop_requested()) FBroadcast(R"({"action":"updated"})");
    } catch (const std::exception&) {
      // A notice that cannot be sent is dropped.
    }
  }
  std::lock_guard lock(FLock);
  notice->Done = true;
}

void TLocalProxyMessaging::WriteGatheredRules(const std::vector<std::string>& rules) {
  if (rules.empty()) return;
  FHost.UserRules().AddItems(rules);
  FHost.Settings().IncrementSyncVersion();
  // Only now out of the gathered ones, so that a site's count never misses them.
  const std::unordered_set<std::string> written(rules.begin(), rules.end());
  std::lock_guard lock(FLock);
  std::erase_if(FGatheredRules,
                [&written](const std::string& rule) { return written.contains(rule); });
}

void TLocalProxyMessaging::Stop() {
  std::list<TNotice> notices;
  TEndedQuestions open;
  {
    std::lock_guard lock(FLock);
    FStopped = true;
    notices.swap(FNotices);
    for (auto& [id, question] : FQuestions) open.emplace_back(id, std::move(question.Domain));
    FQuestions.clear();
  }
  // A server started after this one numbers its questions from 1 again.
  TellQuestionsClosed(open);
  for (TNotice& notice : notices) notice.Thread.request_stop();
  notices.clear();  // joins
  std::vector<std::string> rules;
  {
    std::lock_guard lock(FLock);
    rules = FGatheredRules;
  }
  WriteGatheredRules(rules);
}

}  // namespace veq
