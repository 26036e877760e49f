/*
 * Edits the cookie headers of one message by the $cookie rules that matched it. ApplyCookieRules
 * picks the request or the response path; both ask FindRemovalRule about a cookie's name, and the
 * response path then passes surviving cookies with no allowlist rule through RewriteAttributes,
 * where the rules work one after another on the same text. New values are gathered in a list and
 * written to the headers at the end, when something changed. The current time is read once per
 * response, so its cookies share one clock.
 */
#include "http/advanced/cookie_rules.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "http/advanced/cookie_date.h"
#include "http/headers/http_headers.h"
#include "http/utils/text_split.h"
#include "rules/modifiers/cookie_modifier.h"

namespace veq {

namespace {

// Null for a missing rule, a rule with no advanced modifier or one of another kind. The pointer
// owns nothing, so the rule must outlive its use.
const ICookieModifier* CookieModifierOf(const INetworkRulePtr& rule) {
  if (!rule || !rule->HasAdvancedModifier()) return nullptr;
  return dynamic_cast<const ICookieModifier*>(rule->GetAdvancedModifier().get());
}

// A rule that sets neither a SameSite value nor a lifetime takes the cookie away.
bool IsRemoval(const ICookieModifier& modifier) {
  // A lifetime of zero or less counts as none here, so a max-age of 0 without a SameSite value is
  // a removal.
  return modifier.GetSameSite().empty() && !(modifier.HasMaxAge() && modifier.GetMaxAge() > 0);
}

// The trimmed text before the first "="; empty when there is none or it stands first.
std::string_view CookieName(std::string_view cookie) {
  const std::size_t equals = cookie.find('=');
  if (equals == std::string_view::npos || equals == 0) return {};
  return TStringUtils::Trim(cookie.substr(0, equals));
}

// The removal rule for the name: an allowlist rule ends the search, else the first blocking
// one.
INetworkRulePtr FindRemovalRule(const TNetworkRules& rules, std::string_view name) {
  INetworkRulePtr blocking;
  for (const INetworkRulePtr& rule : rules) {
    const ICookieModifier* modifier = CookieModifierOf(rule);
    if (!modifier || !modifier->MatchesCookie(name) || !IsRemoval(*modifier)) continue;
    // The allowlist rule itself is returned, not null, so callers must check IsAllowlist before
    // they drop the cookie.
    if (rule->IsAllowlist()) return rule;
    if (!blocking) blocking = rule;
  }
  return blocking;
}

// Unlike FindRemovalRule, this also counts allowlist rules that carry a lifetime or a SameSite
// value; those shield the cookie from rewriting but not from a removal rule.
bool HasAllowlistRule(const TNetworkRules& rules, std::string_view name) {
  return std::any_of(rules.begin(), rules.end(), [&](const INetworkRulePtr& rule) {
    const ICookieModifier* modifier = CookieModifierOf(rule);
    return modifier && rule->IsAllowlist() && modifier->MatchesCookie(name);
  });
}

// A list line may keep a lone CR, and the modifier keeps the value as written: a control
// character would end or split the Set-Cookie header a browser reads.
bool IsWritableSameSite(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string_view AttributeKey(std::string_view attribute) {
  return attribute.substr(0, attribute.find('='));
}

std::string_view CookieAttributeValue(std::string_view attribute) {
  const std::size_t equals = attribute.find('=');
  return equals == std::string_view::npos ? std::string_view{} : attribute.substr(equals + 1);
}

std::optional<std::int64_t> ToInteger(std::string_view text) {
  text = TStringUtils::Trim(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number that fits 64 bits: "3600s", "+5" and an overflowing value give
  // none, and CurrentExpiry goes on to an earlier attribute.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// When the cookie ends as the site wrote it, as browsers read it: its last readable max-age,
// else its last readable expiry date.
std::optional<TCookieTime> CurrentExpiry(const std::vector<std::string_view>& attributes,
                                         TCookieTime now) {
  for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
    if (!EqualsIgnoreAsciiCase(AttributeKey(*it), "max-age")) continue;
    if (const auto maxAge = ToInteger(CookieAttributeValue(*it))) {
      // Clamped: a huge max-age is simply a lifetime longer than any rule's.
      constexpr std::int64_t kLimit = std::int64_t{1} << 40;
      return now + std::chrono::seconds{std::clamp(*maxAge, -kLimit, kLimit)};
    }
  }
  for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
    if (!EqualsIgnoreAsciiCase(AttributeKey(*it), "expires")) continue;
    if (const auto expiry = ParseCookieDate(CookieAttributeValue(*it))) return expiry;
  }
  return std::nullopt;
}

// Builds the cookie anew: the name and value, the site's attributes without those being replaced,
// then the rule's own at the end. Attributes are trimmed and joined by "; ", so the spacing may
// change even when nothing else does.
std::string RewriteWithRule(std::string_view cookie, const ICookieModifier& modifier,
                            TCookieTime now) {
  const std::vector<std::string_view> pieces = SplitAt(cookie, ';');
  std::vector<std::string_view> attributes;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    attributes.push_back(TStringUtils::Trim(pieces[i]));
  }

  bool replaceLifetime = false;
  TCookieTime newExpiry{};
  if (modifier.HasMaxAge()) {
    newExpiry = now + std::chrono::seconds{modifier.GetMaxAge()};
    const std::optional<TCookieTime> expiry = CurrentExpiry(attributes, now);
    // A rule can shorten a lifetime but not extend it. With a rule of 3600 seconds, Max-Age=86400
    // or no expiry at all is replaced, while Max-Age=600 stays, and so does a Max-Age=0 by which
    // the site deletes the cookie.
    replaceLifetime = !expiry || *expiry > newExpiry;
  }
  const std::string_view sameSite =
      IsWritableSameSite(modifier.GetSameSite()) ? std::string_view(modifier.GetSameSite()) : "";

  std::string text(TStringUtils::Trim(pieces.front()));
  for (std::string_view attribute : attributes) {
    const std::string_view key = AttributeKey(attribute);
    // Both forms go, or a leftover one could contradict the pair written below.
    if (replaceLifetime &&
        (EqualsIgnoreAsciiCase(key, "max-age") || EqualsIgnoreAsciiCase(key, "expires"))) {
      continue;
    }
    if (!sameSite.empty() && EqualsIgnoreAsciiCase(key, "samesite")) continue;
    text += "; ";
    text += attribute;
  }
  if (replaceLifetime) {
    text += "; Max-Age=" + std::to_string(modifier.GetMaxAge());
    text += "; Expires=" + FormatCookieDate(newExpiry);
  }
  if (!sameSite.empty()) {
    text += "; SameSite=";
    text += sameSite;
  }
  return text;
}

std::string RewriteAttributes(const TNetworkRules& rules, std::string_view cookie,
                              TCookieTime now) {
  std::string text(cookie);
  const std::string_view name = CookieName(cookie);
  if (name.empty()) return text;
  for (const INetworkRulePtr& rule : rules) {
    const ICookieModifier* modifier = CookieModifierOf(rule);
    if (!modifier || rule->IsAllowlist() || !modifier->MatchesCookie(name) ||
        IsRemoval(*modifier)) {
      continue;
    }
    // The next rule sees this result, so of two lifetimes the shorter wins in either order (7200
    // then 3600, or 3600 then 7200, both end at 3600), while of two SameSite values the later one
    // wins. The name points into cookie, not into text, so replacing text leaves it valid.
    text = RewriteWithRule(text, *modifier, now);
  }
  return text;
}

bool ApplyToRequest(const TNetworkRules& rules, IBaseHeadersList& headers) {
  const IHeaderValuesPtr cookies = headers.GetHeaderValues("cookie");
  if (!cookies) return false;
  std::vector<std::string> kept;
  bool dropped = false;
  for (const std::string& value : cookies->GetHeaderValues()) {
    for (std::string_view piece : SplitAt(value, ';')) {
      piece = TStringUtils::Trim(piece);
      const INetworkRulePtr removal = FindRemovalRule(rules, CookieName(piece));
      if (removal && !removal->IsAllowlist()) {
        dropped = true;
      } else {
        kept.emplace_back(piece);
      }
    }
  }
  // Nothing is written back unless a cookie was dropped, so otherwise the spacing and the split
  // into several headers survive.
  if (!dropped) return false;
  if (kept.empty()) {
    headers.RemoveHeader("cookie");
    return true;
  }
  std::string joined;
  for (const std::string& piece : kept) {
    if (!joined.empty()) joined += "; ";
    joined += piece;
  }
  headers.SetHeader("cookie", joined, false);
  return true;
}

bool ApplyToResponse(const TNetworkRules& rules, IBaseHeadersList& headers, TCookieTime now) {
  const IHeaderValuesPtr setCookies = headers.GetHeaderValues("set-cookie");
  if (!setCookies) return false;
  std::vector<std::string> kept;
  bool changed = false;
  for (const std::string& value : setCookies->GetHeaderValues()) {
    const std::string_view name = CookieName(value);
    const INetworkRulePtr removal = FindRemovalRule(rules, name);
    if (removal && !removal->IsAllowlist()) {
      changed = true;
      continue;
    }
    // A removal rule that gets this far is an allowlist one, since the blocking kind was handled
    // above.
    if (removal || HasAllowlistRule(rules, name)) {
      kept.push_back(value);
      continue;
    }
    std::string rewritten = RewriteAttributes(rules, value, now);
    if (rewritten != value) changed = true;
    kept.push_back(std::move(rewritten));
  }
  if (!changed) return false;
  // The headers are removed together and added again in their old order, one per cookie:
  // Set-Cookie values cannot be joined with commas, as expiry dates contain them. The kept list
  // holds copies, so the removal cannot touch them.
  headers.RemoveHeader("set-cookie");
  for (const std::string& value : kept) headers.Add("set-cookie", value, false);
  return true;
}

}  // namespace

bool ApplyCookieRules(const TNetworkRules& rules, bool isRequest, IBaseHeadersList& headers,
                      const TCookieClock& clock) {
  if (rules.empty()) return false;  // nearly every message: no cookie to read
  if (isRequest) return ApplyToRequest(rules, headers);
  const std::chrono::system_clock::time_point now =
      clock ? clock() : std::chrono::system_clock::now();
  // Whole seconds, the precision of Max-Age and Expires.
  return ApplyToResponse(rules, headers, std::chrono::floor<std::chrono::seconds>(now));
}

}  // namespace veq
