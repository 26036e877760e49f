#include "rules/url/request.h"

#include <algorithm>

#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

// Every candidate rule reads the lower-cased URL; the cap bounds that work per request.
constexpr std::size_t kMaxUrlUnits = 2000;

}  // namespace

TRequest::TRequest(std::string_view url, std::string_view sourceUrl, TRequestType requestType,
                   std::string_view appName, THTTPMethod method)
    : appName_(InvariantLowerCase(appName)),
      requestType_(requestType),
      url_(url),
      method_(method),
      urlLowercase_(InvariantLowerCase(TruncateUrl(url))),
      sourceUrl_(TruncateUrl(sourceUrl)) {
  TURLParseResult parsed = TURLUtils::ParseLowerCase(url);
  subdomains_ = BuildSubdomains(parsed);
  hostname_ = std::move(parsed.hostname);
  domain_ = std::move(parsed.domain);

  if (sourceUrl_.empty()) return;
  TURLParseResult source = TURLUtils::ParseLowerCase(sourceUrl);
  sourceSubdomains_ = BuildSubdomains(source);
  sourceHostname_ = std::move(source.hostname);
  sourceDomain_ = std::move(source.domain);

  if (!sourceDomain_.empty()) {
    thirdParty_ = domain_ != sourceDomain_;
  } else if (source.isIP) {
    thirdParty_ = hostname_ != sourceHostname_;
  }
}

std::string_view TRequest::TruncateUrl(std::string_view text) {
  return Utf16Prefix(text, kMaxUrlUnits);
}

std::vector<std::string> TRequest::BuildSubdomains(const TURLParseResult& parsed) {
  std::vector<std::string> levels;
  if (parsed.domain.empty()) {
    if (!parsed.hostname.empty()) levels.push_back(parsed.hostname);
    return levels;
  }
  // One level per label of the host.
  levels.reserve(
      static_cast<std::size_t>(std::count(parsed.hostname.begin(), parsed.hostname.end(), '.')) +
      1);
  for (std::string_view suffix = parsed.publicSuffic; !suffix.empty();) {
    levels.emplace_back(suffix);
    const std::size_t dot = suffix.find('.');
    suffix = dot == std::string_view::npos ? std::string_view() : suffix.substr(dot + 1);
  }
  levels.push_back(parsed.domain);
  // From the label next to the domain outwards: l1.l2 + d.s gives l2.d.s, then l1.l2.d.s.
  const std::string_view host = parsed.hostname;
  std::string_view sub = parsed.subdomain;
  while (!sub.empty()) {
    const std::size_t dot = sub.rfind('.');
    sub = dot == std::string_view::npos ? std::string_view() : sub.substr(0, dot);
    const std::size_t start = sub.empty() ? 0 : sub.size() + 1;
    levels.emplace_back(host.substr(start));
  }
  return levels;
}

}  // namespace veq
