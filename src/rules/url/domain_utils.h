#pragma once
// Host names against the public-suffix list: the public suffix of a host, a registrable domain
// for the privacy checks, and whether a page is third party or a web search engine.
//
// The list is the embedded "icann" resource, loaded on first use. It is only read afterwards,
// by any number of threads; PopulateICANN replaces it and must run before any other thread
// looks a host up.

#include <string>
#include <string_view>

namespace veq {

class TDomainUtils {
 public:
  // The longest tail of the host (the host itself included) that the list holds; when no tail
  // with a dot is listed, the host's last label. Empty for an empty host. Case-sensitive: the
  // list is lower-case.
  static std::string ExtractTld(std::string_view host);
  // Replaces the list with the rules of a list text (LF or CRLF lines); comments ("//"),
  // exception ("!") and wildcard ("*") rules and empty lines are skipped.
  static void PopulateICANN(std::string_view text);
  // True when the two URLs' hosts have different base domains (GetBaseDomain, ignoring case).
  // An empty referrer is a different site.
  static bool isThirdPartyRequest(std::string_view requestUrl, std::string_view referrerUrl);
  // True when the URL is (or contains) the address of a well-known web search engine.
  static bool isSearchEngine(std::string_view url);
  // The host's registrable domain by a short-suffix rule: the last two labels, or three when
  // the last two are a listed suffix (four when the last three are).
  static std::string GetBaseDomain(std::string_view host);
};

// The public-suffix list text: the "icann" resource, empty when it is missing.
std::string LoadPublicSuffixText();

}  // namespace veq
