#pragma once
// The frames that pages named: each frame source the page filter saw in a page, with the origin
// of that page. Browsers send no Sec-Fetch headers to http origins, so a frame's load there
// looks like a page load, which rules without `$document` let pass; a load of a URL that a page
// of its referrer's origin named as a frame's source is typed as the frame it is. A link to the
// same URL from a page of another origin stays a page load. Any thread may use it.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veq {

class IHttpMessage;

class TFrameSources {
 public:
  // Frame sources kept; the oldest goes first. A page names few, a site's pages a few dozen.
  static constexpr std::size_t kMaxSources = 4096;
  // Pages' origins kept for one source.
  static constexpr std::size_t kMaxOrigins = 8;

  void Add(std::string_view pageUrl, std::string_view frameUrl);
  // A page of the referrer's origin named the URL as a frame's source; without a referrer (a
  // frame may withhold it), a page of any origin did.
  bool IsFrameOf(std::string_view url, std::string_view referrer) const;

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::string, std::vector<std::string>> origins_;
  std::deque<std::string> order_;
};

// Types a page load (Document) without Sec-Fetch-Dest as a SubDocument when `sources` knows its
// URL as a frame of the page its Referer names.
void TypeFrameLoad(const TFrameSources& sources, IHttpMessage& request);

}  // namespace veq
