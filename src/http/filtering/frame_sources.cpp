/*
 * Remembers which page origins named which frame URLs, and uses that to retype a page load as a
 * frame load. Add writes and IsFrameOf reads under one lock, and both put addresses through
 * RequestForm first, so that a source as a page spells it matches the URL later requested.
 * origins_ serves the lookup while order_ holds the same keys by age, so the two must change
 * together.
 */
#include "http/filtering/frame_sources.h"

#include <algorithm>

#include "foundation/text/text_case.h"
#include "http/messages/http_message.h"
#include "rules/url/url_utils.h"

namespace veq {

namespace {

// The URL as a request carries it: no fragment, the host in its one spelling.
std::string RequestForm(std::string_view url) {
  url = url.substr(0, url.find('#'));
  std::string spelled;
  return TURLUtils::RespellHost(url, spelled) ? spelled : std::string(url);
}

// Scheme, host and port, lower-cased.
std::string OriginOf(std::string_view url) {
  std::string_view origin;
  std::string_view rest;
  SplitUrlOrigin(url, origin, rest);
  return AsciiLowerCase(RequestForm(origin));
}

}  // namespace

void TFrameSources::Add(std::string_view pageUrl, std::string_view frameUrl) {
  std::string url = RequestForm(frameUrl);
  std::string origin = OriginOf(pageUrl);
  if (url.empty() || origin.empty()) return;
  std::lock_guard guard(lock_);
  const auto [entry, added] = origins_.try_emplace(url);
  if (added) {
    order_.push_back(std::move(url));
    // The front is the oldest key, not the one just added, and erasing it leaves `entry` valid for
    // use below.
    if (order_.size() > kMaxSources) {
      origins_.erase(order_.front());
      order_.pop_front();
    }
  }
  std::vector<std::string>& origins = entry->second;
  if (std::find(origins.begin(), origins.end(), origin) != origins.end()) return;
  // A ninth origin pushes out the one stored first; seeing an origin again does not renew its
  // place.
  if (origins.size() == kMaxOrigins) origins.erase(origins.begin());
  origins.push_back(std::move(origin));
}

bool TFrameSources::IsFrameOf(std::string_view url, std::string_view referrer) const {
  const std::string key = RequestForm(url);
  const std::string origin = referrer.empty() ? std::string() : OriginOf(referrer);
  std::lock_guard guard(lock_);
  const auto found = origins_.find(key);
  if (found == origins_.end()) return false;
  return referrer.empty() ||
         std::find(found->second.begin(), found->second.end(), origin) != found->second.end();
}

void TypeFrameLoad(const TFrameSources& sources, IHttpMessage& request) {
  if (request.GetRequestType() != TRequestType::Document) return;
  const IHTTPHeadersPtr headers = request.GetHeaders();
  // A request with Sec-Fetch-Dest already says what it loads for, so the table is not asked.
  if (!headers || !headers->GetSecFetchDest().empty()) return;
  if (sources.IsFrameOf(request.GetURL(), headers->GetReferer())) {
    request.SetRequestType(TRequestType::SubDocument);
  }
}

}  // namespace veq
