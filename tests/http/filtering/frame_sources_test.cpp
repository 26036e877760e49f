// Frame loads that say nothing of being frames, typed by the frame sources of the pages served.

#include "http/filtering/frame_sources.h"

#include <gtest/gtest.h>

#include <string>

#include "http/messages/http_message.h"
#include "kit/abi/veqkit.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

TEST(FrameSourcesTest, AFrameLoadIsTypedAsAFrameAndALinkedPageIsNot) {
  const test::RecordingKit kit;  // the messages below are the kit's objects
  TFrameSources sources;
  // The fragment is not part of what a browser requests, so the rows below must match this source
  // by "/frame.html" alone.
  sources.Add("http://page.test/index.html", "http://blocked.test/frame.html#top");
  sources.Add("http://Page.Test.:8080/", "http://ads.test/f");
  sources.Add("http://page.test/", "/relative.html");  // no URL: nothing kept
  // Each url is only a path, and the Host header supplies the rest. A SubDocument row needs a
  // framed URL, and its referrer must be absent or on the page's host.
  const struct {
    const char* name;
    std::string url;
    std::string headers;
    TRequestType type;
  } cases[] = {
      {"the frame, its referrer the page's origin", "/frame.html",
       "Host: blocked.test\r\nReferer: http://page.test/\r\n", TRequestType::SubDocument},
      {"the frame, its referrer the whole page", "/frame.html",
       "Host: Blocked.Test.\r\nReferer: http://page.test/index.html\r\n",
       TRequestType::SubDocument},
      {"the frame without a referrer", "/frame.html", "Host: blocked.test\r\n",
       TRequestType::SubDocument},
      {"the frame of a page on a port", "/f",
       "Host: ads.test\r\nReferer: http://page.test:8080/\r\n", TRequestType::SubDocument},
      {"a link from another site's page", "/frame.html",
       "Host: blocked.test\r\nReferer: http://other.test/\r\n", TRequestType::Document},
      {"another page of the framed host", "/other.html",
       "Host: blocked.test\r\nReferer: http://page.test/\r\n", TRequestType::Document},
      {"a browser that named it a document", "/frame.html",
       "Host: blocked.test\r\nSec-Fetch-Dest: document\r\nReferer: http://page.test/\r\n",
       TRequestType::Document},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IHttpMessagePtr request = test::MakeMessage(
        PF_OBJECT_HTTP_REQUEST, "GET " + c.url + " HTTP/1.1\r\n", c.headers + "\r\n");
    // Every row starts as Document, so an expected Document means that TypeFrameLoad left the
    // request alone.
    request->SetRequestType(TRequestType::Document);
    TypeFrameLoad(sources, *request);
    EXPECT_EQ(request->GetRequestType(), c.type);
  }
  // The same URL without a referrer is retyped when it is a Document, so here only the Script type
  // can hold it back.
  const IHttpMessagePtr script = test::MakeMessage(
      PF_OBJECT_HTTP_REQUEST, "GET /frame.html HTTP/1.1\r\n", "Host: blocked.test\r\n\r\n");
  script->SetRequestType(TRequestType::Script);
  TypeFrameLoad(sources, *script);
  EXPECT_EQ(script->GetRequestType(), TRequestType::Script) << "only page loads are retyped";
}

TEST(FrameSourcesTest, TheOldestSourceGoesFirst) {
  TFrameSources sources;
  // The bound is inclusive, so this adds kMaxSources + 1 sources, one too many, and source 0 has
  // to go.
  for (std::size_t i = 0; i <= TFrameSources::kMaxSources; ++i) {
    sources.Add("http://page.test/", "http://f.test/" + std::to_string(i));
  }
  // An empty referrer fits any page, so false here means that the source itself is gone.
  EXPECT_FALSE(sources.IsFrameOf("http://f.test/0", ""));
  EXPECT_TRUE(sources.IsFrameOf("http://f.test/1", "http://page.test/"));
  // The referrer's path differs from the page that was added, yet it still counts, as the host is
  // the same.
  EXPECT_TRUE(sources.IsFrameOf("http://f.test/" + std::to_string(TFrameSources::kMaxSources),
                                "http://page.test/x"));
}

}  // namespace
}  // namespace veq
