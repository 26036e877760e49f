// The local server, which any page reaches: its HTTP routes and the WebSocket messages of the
// in-page manager and the browser extension. Every answer's headers are single lines; the content
// script is empty, or the script of the page's rules for the asking page's own host, its page URL
// a closed string, and no other site may read it; a message gets at most one reply, a JSON
// object; a page changes the user's rules only for its own site and never the allowlist, whose
// additions it may only ask the user for, and only for its own site; an extension from an origin
// the user did not list, and any connection that did not come through the proxy, change nothing.
// Input: one byte (bit 0: a WebSocket message, else a request; bit 1: a message straight from a
// local program), then for a request its target, NUL, its Referer, NUL, its Origin; for a message
// the connection's Origin, NUL, the text, where "PAGE-TOKEN" stands for the manager's key of a
// page of that Origin.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/local_proxy/local_proxy_messaging.h"
#include "core/local_proxy/local_proxy_routes.h"
#include "engine/scriptlets/script_json.h"
#include "engine/user/whitelist.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "fuzz/fuzz_input.h"
#include "http/utils/text_split.h"
#include "rules/url/url_utils.h"
#include "tests/core/local_proxy/test_local_proxy_host.h"

namespace {

using namespace veq;
using fuzz::Require;

// One core for the whole run: its engine holds rules, so that /veq.js builds a script.
test::TestLocalProxyHost& Host() {
  static test::TestLocalProxyHost* const host = [] {
    auto* made = new test::TestLocalProxyHost();
    made->core.LoadRules(
        "##.ad-banner\nexample.org##.sponsored\nexample.org#%#//"
        "scriptlet('abort-on-property-read', "
        "'ads')\n||ads.example^\n");
    made->Settings().SetValue("App", "ExtensionOrigins", std::string("chrome-extension://abc"),
                              TSettingDataType::sdtString);
    return made;
  }();
  return *host;
}

class TRecordingClient final : public ILocalProxyClient {
 public:
  TRecordingClient(std::string origin, bool proxied)
      : origin_(std::move(origin)), proxied_(proxied) {}
  const std::string& Origin() const override { return origin_; }
  bool Proxied() const override { return proxied_; }
  // The host's own user, a member: the messages reach past the gate.
  std::uint32_t User() const override { return static_cast<std::uint32_t>(::geteuid()); }
  void SendText(std::string text) override { sent.push_back(std::move(text)); }
  void RaiseMessageLimit(std::size_t) override {}
  std::vector<std::string> sent;

 private:
  std::string origin_;
  bool proxied_;
};

bool IsSingleLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A double-quoted script string that nothing inside ends early, with no "<" (a "</script>" would
// end the element around the script) and no line break of any kind.
bool IsClosedScriptString(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return false;
  const std::string_view inside = literal.substr(1, literal.size() - 2);
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const auto c = static_cast<unsigned char>(inside[i]);
    if (c == '"' || c == '<' || c < 0x20) return false;
    if (inside.substr(i).starts_with("\xE2\x80\xA8") ||
        inside.substr(i).starts_with("\xE2\x80\xA9")) {
      return false;
    }
    // An escape takes the next character, which must be a plain one.
    if (c == '\\' && (++i == inside.size() || static_cast<unsigned char>(inside[i]) < 0x20)) {
      return false;
    }
  }
  return true;
}

// The script with the literal of its page URL, the one query value a script holds, written as
// an empty string.
std::string WithoutPageUrl(std::string script, std::string_view pageUrl) {
  std::string literal;
  AppendScriptJsonString(literal, pageUrl);
  Require(IsClosedScriptString(literal), "the page URL is one closed script string");
  constexpr std::string_view kKey = "\"domainName\":";
  for (std::size_t at = script.find(kKey); at != std::string::npos; at = script.find(kKey, at)) {
    at += kKey.size();
    Require(script.compare(at, literal.size(), literal) == 0,
            "the page URL goes into the script as a string");
    script.replace(at, literal.size(), "\"\"");
  }
  return script;
}

TLocalResponse Answer(std::string_view target, std::string_view referer, std::string_view origin) {
  TLocalResponse response;
  HandleLocalRequest(Host(), {std::string(target), std::string(referer), std::string(origin)},
                     response);
  return response;
}

// The page URL of a script request: its "url", else its domain's.
std::string PageUrlOf(std::string_view target) {
  const std::string url = QueryParameter(target, "url");
  return url.empty() ? "http://" + QueryParameter(target, "domain") : url;
}

// The scripts of the host's rules without their page URLs: of a site with and without its own
// rules, each with and without the user-scripts flag its domain sets, each asked by its own page.
const std::set<std::string>& ReferenceScripts() {
  static const std::set<std::string> scripts = [] {
    std::set<std::string> made;
    for (const std::string_view target :
         {"/veq.js?domain=other.example", "/veq.js?domain=example.org", "/veq.js?domain=twitch.tv",
          "/veq.js?domain=twitch.tv&url=https%3A%2F%2Fexample.org%2F"}) {
      const std::string page = "https://" + QueryParameter(target, "domain") + "/";
      made.insert(WithoutPageUrl(Answer(target, page, "").Body, PageUrlOf(target)));
    }
    Require(made.size() == 4, "the reference scripts differ");
    return made;
  }();
  return scripts;
}

// The host of a page URL as rules spell it.
std::string PageHostOf(std::string_view url) {
  const std::string lower = AsciiLowerCase(url);
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return {};
  std::string host = AsciiLowerCase(TURLUtils::GetHost(std::string(url)));
  if (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

// Whatever its query, the script route refuses with an empty script or answers one of the
// reference scripts, the page URL in its string aside: a query value is never written out raw.
// Only the page of the script's own host gets it (its Origin, else its Referer), and no other
// site's script may read it.
void CheckInjectedScript(std::string_view target, std::string_view referer, std::string_view origin,
                         const TLocalResponse& response) {
  Require(response.Header("content-type") == "text/javascript; charset=utf-8",
          "the script route answers a script");
  if (QueryParameter(target, "domain").empty()) {
    Require(response.Body.empty(), "a script request without a domain gets an empty script");
    return;
  }
  if (response.Body.empty()) return;
  Require(!response.HasHeader("access-control-allow-origin"), "no other site reads a script");
  std::string domain = AsciiLowerCase(QueryParameter(target, "domain"));
  if (domain.back() == '.') domain.pop_back();
  const std::string page = PageHostOf(origin.empty() ? referer : origin);
  const bool withPort =
      domain.starts_with(page + ":") &&
      domain.find_first_not_of("0123456789", page.size() + 1) == std::string::npos;
  Require(page == domain || withPort, "a script goes only to a page of its own host");
  Require(IsValidUtf8(response.Body), "a script is UTF-8");
  Require(ReferenceScripts().contains(WithoutPageUrl(response.Body, PageUrlOf(target))),
          "a script holds no query value but its page URL as a string");
}

void CheckRoute(std::string_view target, std::string_view referer, std::string_view origin) {
  // The pages' messages of earlier inputs leave nothing that changes a script.
  Host().userRules.SetItems({});
  Host().Whitelist().SetItems({});
  const TLocalResponse response = Answer(target, referer, origin);
  Require(response.StatusCode == 200, "every route answers 200");
  for (const auto& [name, value] : response.Headers) {
    Require(IsSingleLine(name) && IsSingleLine(value), "headers are single lines");
  }
  if (target.substr(0, target.find_first_of("?#")) == "/veq.js") {
    CheckInjectedScript(target, referer, origin, response);
  }
}

bool SameSiteAs(std::string_view domain, const std::string& site) {
  return NormalizeAllowlistSite(domain) == NormalizeAllowlistSite(site);
}

// A rule a page added names only its own site (others only as exceptions) and holds one line.
bool IsOwnSiteRule(const std::string& rule, const std::string& site) {
  if (!IsSingleLine(rule)) return false;
  const std::size_t marker = rule.find("##");
  if (marker == std::string::npos || marker == 0) return false;
  for (std::string_view domain : SplitAt(std::string_view(rule).substr(0, marker), ',')) {
    if (!domain.starts_with('~') && !SameSiteAs(domain, site)) return false;
  }
  return true;
}

// The site each "ConfirmAllowlist" question since `from` names.
std::vector<std::string> AskedSites(std::size_t from) {
  std::vector<std::string> sites;
  const std::vector<std::string> asked = Host().Asked();
  for (std::size_t i = from; i < asked.size(); ++i) {
    constexpr std::string_view kCommand = "ConfirmAllowlist ";
    // A question of a long run ends by its time as another is asked.
    if (asked[i].starts_with("AllowlistQuestionClosed ")) continue;
    Require(asked[i].starts_with(kCommand), "the desktop program is asked only to allowlist");
    const auto json = nlohmann::json::parse(asked[i].substr(kCommand.size()));
    sites.push_back(json.at("domain").get<std::string>());
  }
  return sites;
}

void CheckMessage(const std::string& origin, std::string text, bool proxied) {
  test::TestLocalProxyHost& host = Host();
  host.userRules.SetItems({});
  host.Whitelist().SetItems({"kept.example"});
  const std::string token = host.GetPageToken(origin);
  for (std::size_t at = text.find("PAGE-TOKEN"); at != std::string::npos;
       at = text.find("PAGE-TOKEN", at)) {
    text.replace(at, 10, token);
    at += token.size();
  }
  const std::size_t askedBefore = host.Asked().size();
  TRecordingClient client(origin, proxied);
  {
    TLocalProxyMessaging messaging(host, [](const std::string&) {});
    messaging.LocalProxyMessage(client, text);
  }
  Require(client.sent.size() <= 1, "one reply at most");
  for (const std::string& reply : client.sent) {
    if (reply.empty()) continue;  // a manager's request with a wrong key
    const auto json = nlohmann::json::parse(reply, nullptr, false);
    Require(json.is_object(), "a reply is a JSON object");
  }

  const std::vector<std::string> rules = host.userRules.GetItems();
  const std::vector<std::string> sites = host.Whitelist().GetItems();
  const std::string lower = AsciiLowerCase(origin);
  if (origin == "chrome-extension://abc") return;  // the user trusts it with everything
  const bool page = lower.starts_with("http://") || lower.starts_with("https://");
  const std::vector<std::string> asked = AskedSites(askedBefore);
  if (!proxied) {
    Require(rules.empty() && sites == std::vector<std::string>{"kept.example"} && asked.empty(),
            "a program that did not come through the proxy changes nothing");
    return;
  }
  const std::string site = page ? TURLUtils::GetHost(origin) : std::string();
  for (const std::string& rule : rules) {
    Require(page && IsOwnSiteRule(rule, site), "a page adds rules for its own site only");
  }
  const bool keptStays = std::find(sites.begin(), sites.end(), "kept.example") != sites.end();
  Require(keptStays || (page && SameSiteAs("kept.example", site)),
          "a page removes only its own site from the allowlist");
  for (const std::string& entry : sites) {
    Require(entry == "kept.example", "a page adds nothing to the allowlist by itself");
  }
  for (const std::string& entry : asked) {
    Require(page && SameSiteAs(entry, site), "a page asks to allowlist only its own site");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if ((data[0] & 1) == 0) {
    const auto input = fuzz::SplitInput(data + 1, size - 1, 3);
    CheckRoute(input[0], input[1], input[2]);
  } else {
    const auto input = fuzz::SplitInput(data + 1, size - 1, 2);
    CheckMessage(std::string(input[0]), std::string(input[1]), (data[0] & 2) == 0);
  }
  return 0;
}
