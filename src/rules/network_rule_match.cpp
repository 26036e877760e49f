// Matching of network rules against requests, connection hosts, response headers and other
// rules. Nothing here allocates in the normal flow or writes to the rule.

#include <algorithm>

#include "foundation/text/text_case.h"
#include "rules/modifiers/app_modifier.h"
#include "rules/modifiers/domain_modifier.h"
#include "rules/modifiers/header_modifier.h"
#include "rules/network_rule.h"
#include "rules/url/request.h"
#include "rules/url/request_type.h"

namespace veq {
namespace {

using enum TNetworkRuleOption;

// Works on bytes: in UTF-8 every byte of a non-ASCII character is 0x80 or higher. The cast matters
// because a plain char may be signed, and such a byte would then be negative and pass the
// comparison.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// "*" stands for any run of characters; the rest must match exactly. Each piece between two
// "*" is taken at its first place after the previous one, which is never worse than a later one.
bool WildcardMatch(std::string_view mask, std::string_view subject) {
  // For the mask "a*b*c" and the subject "axbyc", the head "a" leaves pos at 1, the piece "b" is
  // found at 2 and moves pos to 3, and the tail "c" fits in the two characters left.
  const std::size_t firstStar = mask.find('*');
  if (firstStar == std::string_view::npos) return mask == subject;
  const std::size_t lastStar = mask.rfind('*');
  const std::string_view head = mask.substr(0, firstStar);
  const std::string_view tail = mask.substr(lastStar + 1);
  if (!subject.starts_with(head)) return false;
  std::size_t pos = head.size();
  // With a single star both positions are equal and the length would wrap around, so the middle is
  // set empty instead.
  std::string_view middle =
      lastStar > firstStar ? mask.substr(firstStar + 1, lastStar - firstStar - 1) : "";
  while (!middle.empty()) {
    const std::size_t star = middle.find('*');
    const std::string_view piece = middle.substr(0, star);
    if (!piece.empty()) {
      const std::size_t found = subject.find(piece, pos);
      if (found == std::string_view::npos) return false;
      pos = found + piece.size();
    }
    if (star == std::string_view::npos) break;
    middle.remove_prefix(star + 1);
  }
  // The size test keeps the tail from reusing characters already taken: "a*a" does not match "a",
  // because pos is 1 and the tail needs one more.
  return subject.size() >= pos + tail.size() && subject.ends_with(tail);
}

// Lower-cases into the buffer only when the text is not plain ASCII lower case already.
std::string_view LowerView(std::string_view text, std::string& buffer) {
  // The result views either text or buffer, so both must outlive it.
  if (IsAscii(text) &&
      std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return text;
  }
  buffer = InvariantLowerCase(text);
  return buffer;
}

bool IsListed(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// All conditions must hold, and the first that fails ends the match; the pattern is tried last.
// $header is not tested here but in MatchHeaders, which needs the response.
bool TNetworkRule::Match(const IRequest& request, bool checkShortcut) const {
  if (checkShortcut && request.GetUrlLowercase().find(GetShortcut()) == std::string::npos) {
    return false;
  }
  if (enabled_.Has(optMethod) && !MatchMethod(request.GetMethod())) return false;
  if (enabled_.Has(optThirdParty) && !request.IsThirdParty()) return false;
  if (disabled_.Has(optThirdParty) && request.IsThirdParty()) return false;
  // Request hosts are lower-cased already; this only guards ASCII case.
  const std::string_view sourceHost = request.GetSourceHostname();
  // An empty source host fails the strict third-party test but passes the strict first-party one
  // below. Both compare whole host names, so a.example.org and example.org count as different.
  if (strictThirdParty_ &&
      (sourceHost.empty() || EqualsIgnoreAsciiCase(sourceHost, request.GetHostname()))) {
    return false;
  }
  if (strictFirstParty_ && !sourceHost.empty() &&
      !EqualsIgnoreAsciiCase(sourceHost, request.GetHostname())) {
    return false;
  }
  const std::uint16_t type = RequestTypeBit(request.GetRequestType());
  // A zero mask means no limit by type.
  if (permittedTypes_ != 0 && (permittedTypes_ & type) == 0) return false;
  if (restrictedTypes_ != 0 && (restrictedTypes_ & type) != 0) return false;
  if (!MatchDomainRestrictions(request)) return false;
  // Page-level modifiers without a type apply to pages and frames only.
  if (enabled_.HasAny({optRemoveparam, optPermissions, optReferrerpolicy}) &&
      permittedTypes_ == 0 && restrictedTypes_ == 0 &&
      (type &
       (RequestTypeBit(TRequestType::Document) | RequestTypeBit(TRequestType::SubDocument))) == 0) {
    return false;
  }
  // A transform of the whole URL is limited to GET and undefined methods, unless the rule names
  // its own methods with $method, which was tested above.
  if (enabled_.Has(optUrltransform) && !enabled_.Has(optMethod) && urltransformWholeUrl_ &&
      request.GetMethod() != THTTPMethod::UNDEFINED && request.GetMethod() != THTTPMethod::GET) {
    return false;
  }
  const std::string_view host = request.GetHostname();
  if (!denyAllow_.empty() && MatchDomainList(host, denyAllow_)) return false;
  if (enabled_.Has(optTo)) {
    if (!toModifier_->Restricted.empty()) {
      if (MatchDomainList(host, toModifier_->Restricted)) return false;
    } else if (!MatchDomainList(host, toModifier_->Permitted)) {
      return false;
    }
  }
  if (!MatchApp(request.GetAppName())) return false;
  return pattern_->Match(request, true);
}

// Needs methodModifier_ to be set; Match calls it only when optMethod is enabled.
bool TNetworkRule::MatchMethod(THTTPMethod method) const {
  if (method == THTTPMethod::UNDEFINED) return false;
  const TMethodModifier& modifier = *methodModifier_;
  const auto contains = [method](const std::vector<THTTPMethod>& list) {
    return std::find(list.begin(), list.end(), method) != list.end();
  };
  if (contains(modifier.Permitted)) return true;
  // With only GET restricted, POST matches and GET does not. With only GET permitted, the
  // restricted list is empty and POST fails here.
  return !modifier.Restricted.empty() && !contains(modifier.Restricted);
}

// Both lists apply when both are filled. Names are compared exactly, so case matters.
bool TNetworkRule::MatchApp(std::string_view app) const {
  if (!appModifier_) return true;
  const std::vector<std::string>& permitted = appModifier_->GetPermittedApps();
  const std::vector<std::string>& restricted = appModifier_->GetRestrictedApps();
  if (!permitted.empty() && !IsListed(permitted, app)) return false;
  return restricted.empty() || !IsListed(restricted, app);
}

// The restricted list wins over the permitted one, and an empty permitted list accepts any host
// left. A list is searched through its index if one exists, and directly otherwise.
bool TNetworkRule::MatchDomainCondition(std::string_view host) const {
  const TDomainListHost listHost(host);
  const auto matches = [&listHost](const std::vector<std::string>& list,
                                   const TDomainListIndexPtr& index) {
    return index ? index->Match(listHost) : MatchDomainList(listHost, list);
  };
  if (!restrictedDomains_.empty() && matches(restrictedDomains_, restrictedIndex_)) return false;
  return permittedDomains_.empty() || matches(permittedDomains_, permittedIndex_);
}

bool TNetworkRule::MatchDomainRestrictions(const IRequest& request) const {
  if (permittedDomains_.empty() && restrictedDomains_.empty()) return true;
  const std::string_view sourceHost = request.GetSourceHostname();
  if (request.GetRequestType() == TRequestType::Document) {
    const bool onlyRestricted = permittedDomains_.empty();
    // A page may match by the host it is opened from or by its own host. With example.org as the
    // permitted domain, opening example.org from a link on another site matches through the second
    // test.
    if ((!IsRegexRule() && !pattern_->HasUriScheme()) || onlyRestricted) {
      if (!sourceHost.empty() && MatchDomainCondition(sourceHost)) return true;
      return MatchDomainCondition(request.GetHostname());
    }
    // A page opened without a source host is judged by its own host for $permissions, even if the
    // pattern is a regex or names a scheme.
    if (sourceHost.empty() && enabled_.Has(optPermissions)) {
      return MatchDomainCondition(request.GetHostname());
    }
  }
  return MatchDomainCondition(sourceHost);
}

// Matches a connection by host alone, so only the app and the pattern are tested. Anchors and a
// closing separator are cut from the pattern, and the rest must cover the whole host.
bool TNetworkRule::MatchHostname(std::string_view host, std::string_view hostWithPort,
                                 std::string_view app) const {
  std::string lowerApp;
  if (!MatchApp(LowerView(app, lowerApp))) return false;
  if (IsRegexRule()) return pattern_->MatchString(hostWithPort);
  std::string_view mask = pattern_->GetPattern();
  if (mask.starts_with("||")) {
    mask.remove_prefix(2);
  } else if (mask.starts_with('|')) {
    mask.remove_prefix(1);
  }
  if (mask.ends_with('^') || mask.ends_with('|')) mask.remove_suffix(1);
  // Colons inside the brackets of an IPv6 address are not a port: "[::1]" is compared with the
  // host alone, "[::1]:443" and "example.org:443" with the host and port.
  const bool namesPort = mask.find("]:") != std::string_view::npos ||
                         (!mask.starts_with('[') && mask.find(':') != std::string_view::npos);
  // Two buffers are needed because both lowered views are in use during the same call.
  std::string maskBuffer;
  std::string subjectBuffer;
  return WildcardMatch(LowerView(mask, maskBuffer),
                       LowerView(namesPort ? hostWithPort : host, subjectBuffer));
}

bool TNetworkRule::MatchHeaders(const std::vector<THttpHeaderItem>& headers) const {
  return headerModifier_ && headerModifier_->MatchesHeaders(headers);
}

bool TNetworkRule::IsBadfilterOf(const INetworkRule& rule) const {
  if (!enabled_.Has(optBadfilter) || isAllowlist_ != rule.IsAllowlist()) return false;
  if (GetPattern() != rule.GetPattern()) return false;
  if (permittedTypes_ != rule.GetPermittedRequestTypes() ||
      restrictedTypes_ != rule.GetRestrictedRequestTypes()) {
    return false;
  }
  // optBadfilter is dropped on this side only, so a rule that is itself a $badfilter is not
  // cancelled by one.
  if (enabled_.Without({optNone, optBadfilter}) != rule.GetEnabledOptions().Without({optNone}) ||
      disabled_ != rule.GetDisabledOptions()) {
    return false;
  }
  if (restrictedDomains_ != rule.GetRestrictedDomains()) return false;
  const std::vector<std::string>& otherPermitted = rule.GetPermittedDomains();
  // One shared permitted domain is enough, and an empty list on either side passes. Lists a|b and
  // b|c agree through b, while a and c do not. The restricted and $denyallow lists must be equal,
  // order included.
  if (!permittedDomains_.empty() && !otherPermitted.empty() &&
      std::none_of(permittedDomains_.begin(), permittedDomains_.end(),
                   [&](const std::string& domain) { return IsListed(otherPermitted, domain); })) {
    return false;
  }
  return denyAllow_ == rule.GetDenyAllowDomains();
}

// Permitted or restricted types may be present, but not both.
bool TNetworkRule::IsSimpleRule() const {
  return permittedDomains_.empty() && restrictedDomains_.empty() &&
         !(permittedTypes_ != 0 && restrictedTypes_ != 0) && disabled_.IsEmpty() &&
         (enabled_.IsEmpty() || enabled_.IsWithin(network_rule_options::SimpleRuleOptions));
}

}  // namespace veq
