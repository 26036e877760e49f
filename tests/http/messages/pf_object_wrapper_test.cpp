#include "http/messages/pf_object_wrapper.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/exceptions.h"
#include "tests/http/kit_objects.h"

namespace veq {
namespace {

using test::KitObject;
using test::RecordingKit;

const std::string kZippedJson =
    R"({"ads":[1,2,3],"text":"a body long enough to shrink when zipped"})";

class PFObjectWrapperTest : public ::testing::Test {
 protected:
  RecordingKit kit_;
};

TEST_F(PFObjectWrapperTest, ReadsTheHeadOnceAsIso88591) {
  KitObject object(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
                   "Content-Type: text/html\r\nX-Name: caf\xE9\r\n\r\n", "<p>");
  TPFHTTPObjectWrapper wrapper(object.Get(), false);
  EXPECT_EQ(wrapper.GetType(), PF_OBJECT_HTTP_RESPONSE);
  EXPECT_EQ(wrapper.GetStatus(), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(wrapper.GetHeaders(), "Content-Type: text/html\r\nX-Name: caf\xC3\xA9\r\n\r\n");
  EXPECT_FALSE(wrapper.GetIsRequest());
  EXPECT_FALSE(wrapper.GetIsHTTPv2());
  EXPECT_TRUE(wrapper.IsValid());
  EXPECT_EQ(wrapper.GetContentSize(), 3);
  EXPECT_TRUE(wrapper.HasContent());

  // Every byte survives the way back, and each part reads as set with the other unchanged.
  wrapper.SetHeaders("X-Name: \xC3\xBF\xC3\xA9\r\n\r\n");
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_HEADERS), "X-Name: \xFF\xE9\r\n\r\n");
  EXPECT_EQ(wrapper.GetStatus(), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(wrapper.GetHeaders(), "X-Name: \xC3\xBF\xC3\xA9\r\n\r\n");
  wrapper.SetStatus("HTTP/1.1 404 Not Found\r\n");
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_STATUS), "HTTP/1.1 404 Not Found\r\n");
  EXPECT_EQ(wrapper.GetStatus(), "HTTP/1.1 404 Not Found\r\n");
  EXPECT_EQ(wrapper.GetHeaders(), "X-Name: \xC3\xBF\xC3\xA9\r\n\r\n");
  wrapper.SetStatus("HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(wrapper.GetHeaders(), "X-Name: \xC3\xBF\xC3\xA9\r\n\r\n");
  EXPECT_TRUE(wrapper.IsValid());
}

TEST_F(PFObjectWrapperTest, TypesGiveTheFlags) {
  const struct {
    int type;
    bool request;
    bool http2;
  } cases[] = {{PF_OBJECT_HTTP_REQUEST, true, false},
               {PF_OBJECT_HTTP_RESPONSE, false, false},
               {PF_OBJECT_HTTP2_REQUEST, true, true},
               {PF_OBJECT_HTTP2_RESPONSE, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    TPFHTTPObjectWrapper wrapper(c.type);
    EXPECT_EQ(wrapper.GetIsRequest(), c.request);
    EXPECT_EQ(wrapper.GetIsHTTPv2(), c.http2);
    EXPECT_FALSE(wrapper.GetIsPartialData());
    EXPECT_FALSE(wrapper.IsValid());
    EXPECT_EQ(wrapper.GetContentSize(), 0);
  }
}

TEST_F(PFObjectWrapperTest, SettingTheSameHeadWritesNothing) {
  KitObject object(PF_OBJECT_HTTP_REQUEST, "GET / HTTP/1.1\r\n", "Host: a\r\n\r\n", "");
  TPFHTTPObjectWrapper wrapper(object.Get(), false);
  // Changed behind the wrapper's back: an equal value must not write the cached text over it.
  test::WriteStream(object.Get(), PF_HTTP_STREAM_HEADERS, "changed");
  test::WriteStream(object.Get(), PF_HTTP_STREAM_STATUS, "changed");
  wrapper.SetHeaders("Host: a\r\n\r\n");
  wrapper.SetStatus("GET / HTTP/1.1\r\n");
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_HEADERS), "changed");
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_STATUS), "changed");
}

TEST_F(PFObjectWrapperTest, UnzipReadsACopy) {
  const std::string zipped = test::Gzip(kZippedJson);
  KitObject object(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
                   "Content-Type: application/json\r\nContent-Encoding: gzip\r\n\r\n", zipped);
  TPFHTTPObjectWrapper wrapper(object.Get(), false);
  EXPECT_EQ(wrapper.GetContentBytes(), zipped);  // without Decompress: raw
  EXPECT_FALSE(wrapper.GetDecompressOK());
  wrapper.SetDecompress(true);
  EXPECT_EQ(wrapper.GetContentBytes(), kZippedJson);
  EXPECT_TRUE(wrapper.GetDecompressOK());
  EXPECT_EQ(wrapper.GetContentBytes(), kZippedJson);  // twice: the same
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_BODY), zipped);
  EXPECT_EQ(wrapper.GetContentSize(), static_cast<std::int64_t>(zipped.size()));
  EXPECT_EQ(wrapper.GetStreamContent(PF_HTTP_STREAM_BODY, true), kZippedJson);
  EXPECT_EQ(wrapper.ContentBuffer(), zipped);
}

TEST_F(PFObjectWrapperTest, BodiesTheKitCannotUnzipReadRaw) {
  // A gzip header, then a block of the reserved type.
  const std::string corrupt("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\xFF\xFF\xFF\xFF", 14);
  const struct {
    const char* name;
    std::string headers;
    std::string body;
  } cases[] = {
      {"uncompressed json", "Content-Type: application/json\r\n\r\n", kZippedJson},
      {"corrupt gzip", "Content-Type: application/json\r\nContent-Encoding: gzip\r\n\r\n", corrupt},
      {"gzip declared, plain body",
       "Content-Type: application/json\r\nContent-Encoding: gzip\r\n\r\n", kZippedJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitObject object(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n", c.headers, c.body);
    TPFHTTPObjectWrapper wrapper(object.Get(), false);
    wrapper.SetDecompress(true);
    EXPECT_EQ(wrapper.GetContentBytes(), c.body);
    EXPECT_FALSE(wrapper.GetDecompressOK());
  }
}

TEST_F(PFObjectWrapperTest, TheKitIsAskedToUnzipOnlyBodiesWithAContentEncoding) {
  test::RecordingKit kit(/*unzipSameSize=*/true);  // every unzip it is asked for succeeds
  const struct {
    const char* name;
    std::string headers;
    bool asked;
  } cases[] = {
      {"no encoding", "Content-Type: application/json\r\n\r\n", false},
      {"no headers", "", false},
      {"encoding as a value", "X-Note: content-encoding: gzip\r\n\r\n", false},
      {"gzip", "Content-Type: application/json\r\nContent-Encoding: gzip\r\n\r\n", true},
      {"odd spelling", "content-ENCODING : br\r\n\r\n", true},
      {"last line without a break", "A: 1\r\nContent-Encoding: gzip", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitObject object(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n", c.headers, kZippedJson);
    TPFHTTPObjectWrapper wrapper(object.Get(), false);
    wrapper.SetDecompress(true);
    EXPECT_EQ(wrapper.GetContentBytes(), kZippedJson);
    EXPECT_EQ(wrapper.GetDecompressOK(), c.asked);
  }
}

TEST_F(PFObjectWrapperTest, StreamsWriteAndMissingStreams) {
  KitObject object(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n", "A: 1\r\n\r\n", "old body");
  TPFHTTPObjectWrapper wrapper(object.Get(), false);
  wrapper.SetContentBytes("new");
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_BODY), "new");
  wrapper.SetContentBytes("");
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_BODY), "");
  EXPECT_EQ(wrapper.GetContentSize(), 0);
  EXPECT_FALSE(wrapper.HasContent());
  wrapper.UpdateContent("abcdef", 3);
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_BODY), "abc");
  wrapper.UpdateContent(nullptr, 3);
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_BODY), "");

  EXPECT_EQ(wrapper.GetStreamSize(7), -1);
  EXPECT_EQ(wrapper.GetStreamContent(7, false), "");
  wrapper.SetStreamContent(7, "ignored");  // no such stream: nothing
  EXPECT_THROW(wrapper.SetStreamContent(PF_HTTP_STREAM_BODY, "\xE2\x82\xAC",
                                        *TEncoding::FromCharset("ISO-8859-1")),
               CustomVeqException);
  wrapper.SetStreamContent(PF_HTTP_STREAM_BODY, "\xD0\x9F", *TEncoding::FromCharset("CP1251"));
  EXPECT_EQ(object.Stream(PF_HTTP_STREAM_BODY), "\xCF");
  EXPECT_EQ(wrapper.GetStreamContent(PF_HTTP_STREAM_BODY, *TEncoding::FromCharset("CP1251"), false),
            "\xD0\x9F");
  EXPECT_THROW(wrapper.GetStreamContent(PF_HTTP_STREAM_BODY, TEncoding::Utf8(), false),
               CustomVeqException);

  // An object with no body stream.
  KitObject headOnly(PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 204\r\n", "A: 1\r\n\r\n", "", 2);
  TPFHTTPObjectWrapper noBody(headOnly.Get(), false);
  EXPECT_EQ(noBody.GetContentSize(), -1);
  EXPECT_FALSE(noBody.HasContent());
  EXPECT_EQ(noBody.GetContentBytes(), "");
}

TEST_F(PFObjectWrapperTest, TlsHostNameComesBackBare) {
  KitObject object(PF_OBJECT_TLS_HANDSHAKE_OUTGOING, " a.example.test\r\n", "", "", 1);
  TPFSSLObjectWrapper wrapper(object.Get());
  EXPECT_EQ(wrapper.GetTlsHostname(), "a.example.test");
  EXPECT_EQ(wrapper.GetType(), PF_OBJECT_TLS_HANDSHAKE_OUTGOING);
}

TEST_F(PFObjectWrapperTest, HoldsAReferenceAndPosts) {
  PFObject* object = PFObject_create(PF_OBJECT_HTTP_REQUEST, PF_HTTP_STREAM_COUNT);
  {
    TPFHTTPObjectWrapper wrapper(object, false);
    PFObject_release(object);  // the wrapper's reference keeps it
    wrapper.SetContentBytes("still here");
    wrapper.Post(42);
    ASSERT_EQ(test::PostedObjects().size(), 1u);
    EXPECT_EQ(test::PostedObjects()[0].id, 42u);
    EXPECT_EQ(test::PostedObjects()[0].object, object);
    EXPECT_EQ(test::ReadStream(object, PF_HTTP_STREAM_BODY), "still here");
  }  // ASan reports a leak or a double release
}

}  // namespace
}  // namespace veq
