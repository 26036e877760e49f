#include "http/messages/http_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/messages/message_log.h"
#include "tests/http/kit_objects.h"
#include "tests/support/recording_log.h"

namespace veq {
namespace {

using test::KitObject;

const std::string kJson = R"({"ads":[1,2,3],"text":"a body long enough to shrink when zipped"})";

class HttpMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { THttpMessageLog::Set(log_); }
  void TearDown() override { THttpMessageLog::Set(nullptr); }

  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();
};

// A message over a wrapper of the object, both kept for the test.
struct Made {
  Made(const KitObject& object, bool secure, std::int64_t connectionId = 9, bool partial = false)
      : wrapper(object.Get(), partial),
        message(CreateHttpMessageFromWrapper(secure, wrapper, connectionId)) {}
  TPFHTTPObjectWrapper wrapper;
  IHttpMessagePtr message;
};

TEST_F(HttpMessageTest, UrlsOfRequests) {
  test::RecordingKit kit;
  const struct {
    const char* name;
    int type;
    std::string status;
    std::string headers;
    bool secure;
    const char* url;
    const char* method;
    const char* path;
  } cases[] = {
      {"http/1", PF_OBJECT_HTTP_REQUEST, "GET /p?q=1 HTTP/1.1\r\n", "Host: a.test\r\n\r\n", false,
       "http://a.test/p?q=1", "GET", "/p?q=1"},
      {"http/1 secure", PF_OBJECT_HTTP_REQUEST, "POST /form HTTP/1.1\r\n",
       "Host: www.a.test\r\n\r\n", true, "https://www.a.test/form", "POST", "/form"},
      {"http/2", PF_OBJECT_HTTP2_REQUEST, "x-exhdr-streamid: 3\r\n",
       ":method: PUT\r\n:authority: b.test\r\n:path: /x\r\n\r\n", true, "https://b.test/x", "PUT",
       "/x"},
      {"http/2 host only", PF_OBJECT_HTTP2_REQUEST, "x-exhdr-streamid: 5\r\n",
       "host: c.test\r\n:path: y\r\n\r\n", false, "http://c.test/y", "GET", "/y"},
      {"one-word request line", PF_OBJECT_HTTP_REQUEST, "GET\r\n", "Host: a.test\r\n\r\n", false,
       "http://a.test/", "GET", "/"},
      {"no host", PF_OBJECT_HTTP_REQUEST, "GET /p HTTP/1.1\r\n", "Accept: */*\r\n\r\n", false, "",
       "GET", "/p"},
      {"no first line", PF_OBJECT_HTTP_REQUEST, "", "Host: a.test\r\n\r\n", false, "http://a.test/",
       "GET", "/"},
      {"host in one spelling", PF_OBJECT_HTTP_REQUEST, "GET /Ad.js HTTP/1.1\r\n",
       "Host: Blocked.TEST.:8080\r\n\r\n", false, "http://blocked.test:8080/Ad.js", "GET",
       "/Ad.js"},
      {"http/2 authority in one spelling", PF_OBJECT_HTTP2_REQUEST, "x-exhdr-streamid: 7\r\n",
       ":authority: GOOD.test.\r\n:path: /ads/x.js\r\n\r\n", true, "https://good.test/ads/x.js",
       "GET", "/ads/x.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitObject object(c.type, c.status, c.headers, "");
    Made made(object, c.secure);
    ASSERT_NE(made.message, nullptr);
    EXPECT_EQ(made.message->GetURL(), c.url);
    EXPECT_EQ(made.message->GetMethod(), c.method);
    EXPECT_EQ(made.message->GetPath(), c.path);
    EXPECT_EQ(made.message->GetProtocol(), c.secure ? "https://" : "http://");
    EXPECT_TRUE(made.message->IsRequest());
    EXPECT_EQ(made.message->GetConnectionId(), 9);
  }
  KitObject object(PF_OBJECT_HTTP_REQUEST, "GET / HTTP/1.1\r\n", "Host: www.a.test\r\n\r\n", "");
  Made made(object, false);
  EXPECT_EQ(made.message->GetHost(), "www.a.test");
  EXPECT_EQ(made.message->GetHostWithoutWWW(), "a.test");
  EXPECT_EQ(made.message->GetHttpVersion(), "1.1");
  EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(HttpMessageTest, SetUrl) {
  test::RecordingKit kit;
  KitObject object(PF_OBJECT_HTTP_REQUEST, "GET /p HTTP/1.1\r\n",
                   "host: a.test\r\nAccept: */*\r\n\r\n", "");
  Made made(object, false);
  IHttpMessage& message = *made.message;
  message.SetURL("HTTPS://b.test/new?x=1#frag");
  EXPECT_EQ(message.GetURL(), "HTTPS://b.test/new?x=1#frag");
  EXPECT_EQ(message.GetProtocol(), "https://");
  EXPECT_EQ(message.GetHost(), "b.test");
  EXPECT_EQ(message.GetPath(), "/new?x=1");
  EXPECT_EQ(message.GetStatus(), "GET /new?x=1 HTTP/1.1\r\n");
  EXPECT_EQ(message.GetHeaders()->ToStringEx(), "Host: b.test\r\nAccept: */*\r\n\r\n");
  ASSERT_TRUE(message.Post(0, made.wrapper));
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_STATUS), "GET /new?x=1 HTTP/1.1\r\n");
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_HEADERS), "Host: b.test\r\nAccept: */*\r\n\r\n");

  message.SetURL("c.test?q");  // no scheme: the protocol stays
  EXPECT_EQ(message.GetProtocol(), "https://");
  EXPECT_EQ(message.GetPath(), "/?q");
  message.SetURL("");
  EXPECT_EQ(message.GetURL(), "https://c.test/?q");  // parts stay

  KitObject h2(PF_OBJECT_HTTP2_REQUEST, "x-exhdr-streamid: 1\r\n",
               ":method: GET\r\n:authority: a.test\r\n:path: /p\r\n\r\n", "");
  Made made2(h2, true);
  made2.message->SetURL("http://d.test/q#f");
  EXPECT_EQ(made2.message->GetStatus(), "x-exhdr-streamid: 1\r\n");
  EXPECT_EQ(made2.message->GetHeaders()->ToStringEx(),
            ":method: GET\r\n:authority: d.test\r\n:path: /q\r\n\r\n");
  EXPECT_EQ(made2.message->GetProtocol(), "http://");
  ASSERT_TRUE(made2.message->Post(0, made2.wrapper));
  EXPECT_EQ(h2.Stream(PF_HTTP_STREAM_STATUS), "x-exhdr-streamid: 1\r\n");
}

TEST_F(HttpMessageTest, Http2StreamIds) {
  test::RecordingKit kit;
  const struct {
    int type;
    const char* status;
    int id;
  } cases[] = {
      {PF_OBJECT_HTTP2_REQUEST, "x-exhdr-streamid: 7\r\n", 7},
      {PF_OBJECT_HTTP2_RESPONSE, "x-exhdr-streamid:13", 13},
      {PF_OBJECT_HTTP2_REQUEST, "x-exhdr-streamid: abc\r\n", 0},
      {PF_OBJECT_HTTP2_REQUEST, "X-EXHDR-STREAMID: 7\r\n", 0},
      {PF_OBJECT_HTTP_REQUEST, "x-exhdr-streamid: 7\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    KitObject object(c.type, c.status, "a: b\r\n\r\n", "");
    Made made(object, false);
    EXPECT_EQ(made.message->GetHttp2StreamId(), c.id);
  }
}

TEST_F(HttpMessageTest, RequestTypes) {
  test::RecordingKit kit;
  const struct {
    const char* name;
    std::string target;
    std::string headers;
    TRequestType type;
  } requests[] = {
      {"dest script", "/a.png", "Sec-Fetch-Dest: script\r\n", TRequestType::Script},
      {"dest empty, png", "/a.png", "Sec-Fetch-Dest: empty\r\n", TRequestType::Image},
      {"dest empty, html accepted", "/a", "Sec-Fetch-Dest: Empty\r\nAccept: text/html\r\n",
       TRequestType::XmlHttpRequest},
      {"no dest, html accepted", "/a", "Accept: text/html\r\n", TRequestType::Document},
      {"no dest, nothing known", "/a", "", TRequestType::XmlHttpRequest},
      {"unknown dest, css", "/s.css", "Sec-Fetch-Dest: other\r\n", TRequestType::Stylesheet},
  };
  for (const auto& c : requests) {
    SCOPED_TRACE(c.name);
    KitObject object(PF_OBJECT_HTTP_REQUEST, "GET " + c.target + " HTTP/1.1\r\n",
                     "Host: a.test\r\n" + c.headers + "\r\n", "");
    Made made(object, false);
    EXPECT_EQ(made.message->GetRequestType(), c.type);
  }

  const struct {
    const char* name;
    std::string requestHeaders;
    std::string contentType;
    const char* target;
    TRequestType type;
  } responses[] = {
      {"iframe", "Sec-Fetch-Dest: iframe\r\nSec-Fetch-Mode: navigate\r\n", "text/html", "/",
       TRequestType::SubDocument},
      {"dest empty", "Sec-Fetch-Dest: empty\r\n", "text/html", "/", TRequestType::XmlHttpRequest},
      {"websocket", "Connection: Upgrade\r\nUpgrade: websocket\r\n", "", "/",
       TRequestType::WebSocket},
      {"ajax", "X-Requested-With: XMLHttpRequest\r\n", "text/html", "/",
       TRequestType::XmlHttpRequest},
      {"html", "", "text/html", "/", TRequestType::Document},
      {"csp report", "", "application/csp-report", "/", TRequestType::CspReport},
      {"octet stream", "", "application/octet-stream", "/", TRequestType::XmlHttpRequest},
      {"font", "", "font/woff2", "/", TRequestType::Font},
      {"from the request's extension", "", "", "/x.js", TRequestType::Script},
      {"nothing known", "", "text/plain", "/x", TRequestType::XmlHttpRequest},
  };
  for (const auto& c : responses) {
    SCOPED_TRACE(c.name);
    KitObject request(PF_OBJECT_HTTP_REQUEST, std::string("GET ") + c.target + " HTTP/1.1\r\n",
                      "Host: a.test\r\n" + c.requestHeaders + "\r\n", "");
    Made requestMade(request, false);
    const std::string headers =
        c.contentType.empty() ? "Server: x\r\n\r\n" : "Content-Type: " + c.contentType + "\r\n\r\n";
    KitObject response(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n", headers, "");
    Made responseMade(response, false);
    EXPECT_EQ(responseMade.message->GetRequestType(), TRequestType::Unknown);
    EXPECT_EQ(responseMade.message->DetermineRequestType(requestMade.message.get()), c.type);
  }
  KitObject response(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n", "Server: x\r\n\r\n", "");
  Made alone(response, false);
  EXPECT_EQ(alone.message->DetermineRequestType(nullptr), TRequestType::Unknown);
}

TEST_F(HttpMessageTest, PostOfAnEditedGzipJsonResponse) {
  const std::string zipped = test::Gzip(kJson);
  const struct {
    const char* name;
    int type;
    const char* status;
    std::string written;
  } cases[] = {
      {"http/1", PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
       "Content-Type: application/json\r\nVary: *\r\ncontent-length: 4\r\n\r\n"},
      {"http/2", PF_OBJECT_HTTP2_RESPONSE, "x-exhdr-streamid: 3\r\n",
       "Content-Type: application/json\r\nVary: *\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingKit kit;
    KitObject object(c.type, c.status,
                     "Content-Type: application/json\r\nContent-Encoding: gzip\r\nVary: *\r\n"
                     "Content-Length: " +
                         std::to_string(zipped.size()) + "\r\nAlt-Svc: h3=\":443\"\r\n\r\n",
                     zipped);
    Made made(object, true, 21);
    IHttpContent& content = *made.message->GetContent();
    EXPECT_TRUE(content.WasDecompressedOnLoad());
    EXPECT_EQ(content.GetContentAsString(), kJson);
    content.SetContentAsString("{ }\n");
    ASSERT_TRUE(made.message->Post(0, made.wrapper));
    EXPECT_EQ(object.Stream(PF_HTTP_STREAM_BODY), "{ }\n");
    EXPECT_EQ(object.Stream(PF_HTTP_STREAM_HEADERS), c.written);
    ASSERT_EQ(test::PostedObjects().size(), 1u);
    EXPECT_EQ(test::PostedObjects()[0].id, 21u);
    EXPECT_EQ(test::PostedObjects()[0].object, object.Get());
  }
}

TEST_F(HttpMessageTest, PostWritesAnEmptiedBody) {
  test::RecordingKit kit;
  KitObject object(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
                   "Content-Type: text/html\r\nContent-Length: 11\r\n\r\n", "<p>page</p>");
  Made made(object, false);
  made.message->GetContent()->SetContentBytes("");
  ASSERT_TRUE(made.message->Post(0, made.wrapper));
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_BODY), "");
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_HEADERS),
            "Content-Type: text/html\r\ncontent-length: 0\r\n\r\n");
}

TEST_F(HttpMessageTest, EqualSizesAfterUnzipStillDropTheEncoding) {
  // The kit says it decompressed, and the body kept its length.
  test::RecordingKit kit(/*unzipSameSize=*/true);
  KitObject object(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
                   "Content-Type: application/json\r\nContent-Encoding: gzip\r\n\r\n", "[1]");
  Made made(object, false);
  EXPECT_TRUE(made.wrapper.GetDecompressOK());
  EXPECT_TRUE(made.message->GetContent()->WasDecompressedOnLoad());
  made.message->GetContent()->SetContentBytes("[2]");
  ASSERT_TRUE(made.message->Post(0, made.wrapper));
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_HEADERS),
            "Content-Type: application/json\r\ncontent-length: 3\r\n\r\n");
}

TEST_F(HttpMessageTest, PartialResponses) {
  test::RecordingKit kit;
  const struct {
    const char* name;
    std::string lengthLine;
    std::string edited;
    std::string written;
  } cases[] = {
      {"longer part", "Content-Length: 100\r\n", "<head><script></script>",
       "Content-Type: text/html\r\ncontent-length: 117\r\n\r\n"},
      {"shorter part", "Content-Length: 100\r\n", "<h>",
       "Content-Type: text/html\r\ncontent-length: 97\r\n\r\n"},
      {"no length", "", "<head><script></script>", "Content-Type: text/html\r\n\r\n"},
      {"length no number", "Content-Length: 1e3\r\n", "<h>",
       "Content-Type: text/html\r\nContent-Length: 1e3\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitObject object(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.0 200 OK\r\n",
                     "Content-Type: text/html\r\n" + c.lengthLine + "\r\n", "<head>");
    Made made(object, false, 4, /*partial=*/true);
    EXPECT_TRUE(made.message->IsPartial());
    made.message->GetContent()->SetContentBytes(c.edited);
    ASSERT_TRUE(made.message->Post(0, made.wrapper));
    EXPECT_EQ(object.Stream(PF_HTTP_STREAM_BODY), c.edited);
    EXPECT_EQ(object.Stream(PF_HTTP_STREAM_HEADERS), c.written);
    EXPECT_TRUE(test::PostedObjects().empty());  // a partial message is not posted
  }
}

TEST_F(HttpMessageTest, PostRemovesAltSvcAndPicksTheConnection) {
  test::RecordingKit kit;
  const struct {
    std::int64_t ownId;
    std::int64_t givenId;
    std::size_t posts;
    ENDPOINT_ID postedId;
  } cases[] = {{5, 8, 1, 8}, {5, 0, 1, 5}, {0, -1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ownId);
    test::PostedObjects().clear();
    KitObject object(PF_OBJECT_HTTP_REQUEST, "GET / HTTP/1.1\r\n",
                     "Host: a.test\r\nalt-svc: clear\r\n\r\n", "");
    Made made(object, false, c.ownId);
    ASSERT_TRUE(made.message->Post(c.givenId, made.wrapper));
    EXPECT_EQ(object.Stream(PF_HTTP_STREAM_HEADERS), "Host: a.test\r\n\r\n");
    ASSERT_EQ(test::PostedObjects().size(), c.posts);
    if (c.posts == 1) {
      EXPECT_EQ(test::PostedObjects()[0].id, c.postedId);
    }
  }
  // An unedited message writes nothing back.
  KitObject untouched(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n", "a:  b\r\n\r\n", "x");
  Made made(untouched, false);
  ASSERT_TRUE(made.message->Post(0, made.wrapper));
  EXPECT_EQ(untouched.Stream(PF_HTTP_STREAM_HEADERS), "a:  b\r\n\r\n");
  EXPECT_EQ(untouched.Stream(PF_HTTP_STREAM_BODY), "x");
}

TEST_F(HttpMessageTest, MetaCharsetDecodesTheBody) {
  test::RecordingKit kit;
  KitObject object(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
                   "Content-Type: text/html\r\n\r\n", "<meta charset=windows-1251><p>\xCF\xF0\xE8");
  Made made(object, false);
  EXPECT_EQ(made.message->GetContent()->GetContentAsString(),
            "<meta charset=windows-1251><p>\xD0\x9F\xD1\x80\xD0\xB8");
}

TEST_F(HttpMessageTest, ObjectsOfOtherTypesMakeNoMessage) {
  test::RecordingKit kit;
  KitObject tls(PF_OBJECT_TLS_HANDSHAKE_OUTGOING, "a.test", "", "", 1);
  TPFHTTPObjectWrapper wrapper(tls.Get(), false);
  EXPECT_EQ(CreateHttpMessageFromWrapper(false, wrapper, 1), nullptr);
  EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(HttpMessageTest, HeaderBytesRoundTrip) {
  test::RecordingKit kit;
  std::string raw = "X-Raw: ";
  for (int b = 0x80; b <= 0xFF; ++b) raw.push_back(static_cast<char>(b));
  raw += "\r\n\r\n";
  KitObject object(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n", raw, "");
  Made made(object, false);
  made.message->GetHeaders()->SetHeader("X-Wide", "\xE2\x82\xAC", false);
  ASSERT_TRUE(made.message->Post(0, made.wrapper));
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_HEADERS),
            raw.substr(0, raw.size() - 2) + "X-Wide: ?\r\n\r\n");
}

}  // namespace
}  // namespace veq
