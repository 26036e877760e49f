/*
 * Reads one hosts-file line into an address and host names, and holds the host-name checks this
 * needs. The constructor splits the line into words, then accepts either a single registrable
 * domain or an address with at least one name. Names are tested by extracting the host from them
 * and comparing the result with the input, so a name that extraction would alter is refused.
 * Failures set a flag and leave the host names empty, so such a rule matches nothing.
 */
#include "engine/cosmetic/host_rule.h"

#include <algorithm>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "rules/url/domain_utils.h"
#include "rules/url/ip_address.h"

namespace veq {
namespace {

constexpr std::size_t kMaxHostnameLength = 255;
constexpr std::size_t kMaxLabelLength = 63;
constexpr std::string_view kNoAddress = "0.0.0.0";

bool IsHostnameLetter(char c) {
  // The cast matters where char is signed: bytes of non-ASCII characters would be negative and
  // fail the comparison. Upper-case letters are not accepted.
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || static_cast<unsigned char>(c) > 0x7F;
}

// At most `maxUnits` UTF-16 code units.
bool FitsUnits(std::string_view text, std::size_t maxUnits) {
  // The prefix is as long as the text only when nothing had to be cut, so lengths count UTF-16
  // units and not bytes.
  return Utf16Prefix(text, maxUnits).size() == text.size();
}

bool IsSchemeCharacter(char c) {
  return TStringUtils::IsAlphaNumeric(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
         c == '.';
}

bool IsUrlScheme(std::string_view scheme) {
  return scheme == "https" || scheme == "http" || scheme == "wss" || scheme == "ws" ||
         std::all_of(scheme.begin(), scheme.end(), IsSchemeCharacter);
}

// The host part of a URL-like text: after the scheme and its slashes, up to the path, query or
// fragment, without user information; port and brackets stay. None for an unknown scheme.
std::optional<std::string_view> HostPartOfUrl(std::string_view text) {
  text = TStringUtils::Trim(text);
  std::size_t start = 0;
  if (text.starts_with("//")) {
    start = 2;
  } else if (const std::size_t colon = text.find(":/"); colon != std::string_view::npos) {
    if (!IsUrlScheme(text.substr(0, colon))) return std::nullopt;
    start = colon + 2;
    while (start < text.size() && text[start] == '/') ++start;
  }
  std::string_view host = text.substr(start);
  host = host.substr(0, host.find_first_of("#/?"));
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
  }
  return host;
}

std::optional<std::string> NonEmpty(std::string host) {
  if (host.empty()) return std::nullopt;
  return host;
}

}  // namespace

THostRule::THostRule(std::string_view text, int filterListId, int ruleIndex)
    : filterListId_(filterListId), ruleIndex_(ruleIndex) {
  if (filterListId == -1 || ruleIndex == -1) text_ = text;
  std::vector<std::string> words = SplitHostLine(text);
  if (words.size() == 1 && IsRegistrableDomainLine(words.front())) {
    hostnames_ = std::move(words);
    ip_ = kNoAddress;
    return;
  }
  // An address alone ends here too, because a single word must be a registrable domain.
  if (words.size() < 2 || !IsIpAddress(words.front())) {
    invalid_ = true;
    return;
  }
  ip_ = std::move(words.front());
  words.erase(words.begin());
  // One bad name invalidates the whole line, including its good names.
  if (!std::all_of(words.begin(), words.end(),
                   [](const std::string& word) { return IsExactHostname(word); })) {
    invalid_ = true;
    return;
  }
  hostnames_ = std::move(words);
}

bool THostRule::Match(std::string_view host) const {
  return std::find(hostnames_.begin(), hostnames_.end(), host) != hostnames_.end();
}

std::vector<std::string> SplitHostLine(std::string_view text) {
  std::vector<std::string> words;
  std::size_t wordStart = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '#') return words;  // a comment, with the word it stands in
    if (c == ' ' || c == '\t') {
      if (wordStart != std::string_view::npos)
        words.emplace_back(text.substr(wordStart, i - wordStart));
      wordStart = std::string_view::npos;
    } else if (wordStart == std::string_view::npos) {
      wordStart = i;
    }
  }
  if (wordStart != std::string_view::npos) words.emplace_back(text.substr(wordStart));
  return words;
}

bool IsValidHostname(std::string_view host) {
  if (host.empty() || !FitsUnits(host, kMaxHostnameLength) || !IsHostnameLetter(host.front())) {
    return false;
  }
  std::size_t labelStart = 0;
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if (IsHostnameLetter(c) || c == '-' || c == '_') continue;
    if (c != '.') return false;
    if (!FitsUnits(host.substr(labelStart, i - labelStart), kMaxLabelLength)) return false;
    // Reading i - 1 is in range because the first character was checked to be a letter, so no dot
    // stands at 0. A previous dot means an empty label, as in "a..b".
    const char last = host[i - 1];
    if (last == '-' || last == '.' || last == '_') return false;
    labelStart = i + 1;
  }
  return FitsUnits(host.substr(labelStart), kMaxLabelLength) && host.back() != '-';
}

std::optional<std::string> ExtractHostname(std::string_view text) {
  std::string_view host = text;
  // A valid host name skips the URL parsing; other text, such as one with upper-case letters or a
  // port, goes through it.
  if (!IsValidHostname(text)) {
    if (text.starts_with("data:")) return std::nullopt;
    const std::optional<std::string_view> part = HostPartOfUrl(text);
    if (!part) return std::nullopt;
    host = *part;
    if (host.starts_with('[')) {
      const std::size_t close = host.rfind(']');
      if (close == std::string_view::npos) return std::nullopt;
      return NonEmpty(AsciiLowerCase(host.substr(1, close - 1)));
    }
    host = host.substr(0, host.rfind(':'));  // the port
  }
  while (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  return NonEmpty(AsciiLowerCase(host));
}

bool IsExactHostname(std::string_view text) {
  const std::optional<std::string> host = ExtractHostname(text);
  // "Ads.example" fails because extraction lower-cases it, and "ads.example:80" because it loses
  // the port.
  return host && *host == text;
}

bool IsRegistrableDomainLine(std::string_view word) {
  // The exact check alone is not enough: "a!b" comes out of extraction unchanged, and only
  // IsValidHostname refuses it.
  if (!IsExactHostname(word) || IsIpAddress(word) || !IsValidHostname(word)) return false;
  const std::string_view suffix = TDomainUtils::ExtractTld(word);
  // For "example.org" the suffix is "org" and the registrable domain equals the word; "org" itself
  // is refused as its own suffix.
  return !suffix.empty() && suffix != word && GetRegistrableDomain(word, suffix) == word;
}

}  // namespace veq
