#include "rules/url/request.h"

#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "rules/url/domain_utils.h"

namespace veq {
namespace {

// Every candidate rule reads the lower-cased URL; the cap bounds that work per request.
constexpr std::size_t kMaxUrlUnits = 2000;

}  // namespace

TRequest::TRequest(std::string_view url, std::string_view sourceUrl, TRequestType requestType,
                   std::string_view appName, THTTPMethod method)
    : requestType_(requestType), method_(method) {
  // Every rule reads the hosts in one spelling, so "Name.test." is matched as "name.test".
  std::string respelledUrl;
  std::string respelledSource;
  if (TURLUtils::RespellHost(url, respelledUrl)) url = respelledUrl;
  if (TURLUtils::RespellHost(sourceUrl, respelledSource)) sourceUrl = respelledSource;
  const std::string_view cutUrl = TruncateUrl(url);
  const std::string_view cutSource = TruncateUrl(sourceUrl);
  const std::string_view sourceHost =
      cutSource.empty() ? std::string_view() : TURLUtils::HostOf(sourceUrl);
  // Lower-casing maps character by character, so the lower-case URL holds the lower-case host,
  // unless the cut ran into it.
  const bool urlCut = cutUrl.size() < url.size();
  const std::string_view longHost = urlCut ? TURLUtils::HostOf(url) : std::string_view();

  // Offsets first: lower-casing may lengthen a text and move the buffer.
  text_.reserve(url.size() + cutUrl.size() + longHost.size() + cutSource.size() +
                sourceHost.size() + appName.size());
  text_.append(url);
  const std::size_t lowerAt = text_.size();
  AppendInvariantLowerCase(cutUrl, text_);
  const std::size_t hostAt = text_.size();
  AppendInvariantLowerCase(longHost, text_);
  const std::size_t sourceAt = text_.size();
  text_.append(cutSource);
  const std::size_t sourceHostAt = text_.size();
  AppendInvariantLowerCase(sourceHost, text_);
  const std::size_t appAt = text_.size();
  AppendInvariantLowerCase(appName, text_);

  const std::string_view all = text_;
  url_ = all.substr(0, url.size());
  urlLowercase_ = all.substr(lowerAt, hostAt - lowerAt);
  hostname_ = urlCut ? all.substr(hostAt, sourceAt - hostAt) : TURLUtils::HostOf(urlLowercase_);
  sourceUrl_ = all.substr(sourceAt, sourceHostAt - sourceAt);
  sourceHostname_ = all.substr(sourceHostAt, appAt - sourceHostAt);
  appName_ = all.substr(appAt);

  // Each host's tails are keyed once, for the public-suffix list and the host indexes.
  const THostTails hostTails(hostname_);
  const TURLHostParts parts = TURLUtils::SplitHost(hostTails);
  domain_ = parts.domain;
  AddLevels(hostTails, parts);
  hostLevels_ = levelCount_;
  if (sourceUrl_.empty()) return;
  if (sourceHostname_ == hostname_) {
    // The page's own host: the same levels and keys, as views into the source's copy, and the
    // request is first party.
    const auto sourceTail = [this](std::string_view tail) {
      return sourceHostname_.substr(sourceHostname_.size() - tail.size());
    };
    if (!domain_.empty()) sourceDomain_ = sourceTail(domain_);
    for (std::size_t i = 0; i < hostLevels_; ++i) {
      AddLevel(sourceTail(Levels()[i]), LevelKeys()[i]);
    }
    return;
  }
  const THostTails sourceTails(sourceHostname_);
  const TURLHostParts source = TURLUtils::SplitHost(sourceTails);
  sourceDomain_ = source.domain;
  AddLevels(sourceTails, source);

  if (!sourceDomain_.empty()) {
    thirdParty_ = domain_ != sourceDomain_;
  } else if (source.isIP) {
    thirdParty_ = hostname_ != sourceHostname_;
  }
}

void TRequest::AddLevels(const THostTails& tails, const TURLHostParts& parts) {
  const std::string_view host = tails.Host();
  if (parts.domain.empty()) {
    if (!host.empty()) AddLevel(host, tails.KeyOfTail(host));
    return;
  }
  // The levels are the host's keyed tails: the suffix, its shorter tails, then the longer ones.
  // A host deeper than the tails kept, or with a leading empty label (which starts no level),
  // is split as text.
  std::size_t suffix = 0;
  while (suffix < tails.Count() && tails.Tail(suffix).size() != parts.publicSuffix.size()) {
    ++suffix;
  }
  if (suffix == tails.Count() || !tails.Complete() || host.starts_with('.')) {
    std::vector<std::string_view> levels;
    AppendSubdomains(host, parts, levels);
    for (const std::string_view level : levels) AddLevel(level, tails.KeyOfTail(level));
    return;
  }
  for (std::size_t i = suffix + 1; i-- > 0;) AddLevel(tails.Tail(i), tails.Key(i));
  for (std::size_t i = suffix + 1; i < tails.Count(); ++i) AddLevel(tails.Tail(i), tails.Key(i));
}

void TRequest::AddMoreLevel(std::string_view level, std::uint64_t key) {
  if (levelCount_ == kUsualLevels) {
    moreLevels_.assign(usualLevels_.begin(), usualLevels_.end());
    moreKeys_.assign(usualKeys_.begin(), usualKeys_.end());
  }
  moreLevels_.push_back(level);
  moreKeys_.push_back(key);
  ++levelCount_;
}

std::string_view TRequest::TruncateUrl(std::string_view text) {
  // Nearly every URL is shorter in bytes than the cap: nothing to count.
  return text.size() <= kMaxUrlUnits ? text : Utf16Prefix(text, kMaxUrlUnits);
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
