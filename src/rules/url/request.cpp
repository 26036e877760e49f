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
      hostname_(TURLUtils::LowerCaseHost(url)),
      sourceUrl_(TruncateUrl(sourceUrl)) {
  const TURLHostParts parts = TURLUtils::SplitHost(hostname_);
  domain_ = parts.domain;
  if (!sourceUrl_.empty()) sourceHostname_ = TURLUtils::LowerCaseHost(sourceUrl);
  // A level per label of either host.
  levels_.reserve(
      static_cast<std::size_t>(std::count(hostname_.begin(), hostname_.end(), '.') +
                               std::count(sourceHostname_.begin(), sourceHostname_.end(), '.')) +
      2);
  AppendSubdomains(hostname_, parts, levels_);
  hostLevels_ = levels_.size();

  if (sourceUrl_.empty()) return;
  const TURLHostParts source = TURLUtils::SplitHost(sourceHostname_);
  sourceDomain_ = source.domain;
  AppendSubdomains(sourceHostname_, source, levels_);

  if (!sourceDomain_.empty()) {
    thirdParty_ = domain_ != sourceDomain_;
  } else if (source.isIP) {
    thirdParty_ = hostname_ != sourceHostname_;
  }
}

std::string_view TRequest::TruncateUrl(std::string_view text) {
  return Utf16Prefix(text, kMaxUrlUnits);
}

void TRequest::AppendSubdomains(std::string_view host, const TURLHostParts& parts,
                                std::vector<std::string_view>& levels) {
  if (parts.domain.empty()) {
    if (!host.empty()) levels.push_back(host);
    return;
  }
  for (std::string_view suffix = parts.publicSuffix; !suffix.empty();) {
    levels.push_back(suffix);
    const std::size_t dot = suffix.find('.');
    suffix = dot == std::string_view::npos ? std::string_view() : suffix.substr(dot + 1);
  }
  levels.push_back(parts.domain);
  // From the label next to the domain outwards: l1.l2 + d.s gives l2.d.s, then l1.l2.d.s.
  std::string_view sub = parts.subdomain;
  while (!sub.empty()) {
    const std::size_t dot = sub.rfind('.');
    sub = dot == std::string_view::npos ? std::string_view() : sub.substr(0, dot);
    const std::size_t start = sub.empty() ? 0 : sub.size() + 1;
    levels.push_back(host.substr(start));
  }
}

}  // namespace veq
