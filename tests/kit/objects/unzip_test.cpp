#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/abi/veqkit.h"
#include "kit/objects/content_decoding.h"
#include "tests/support/compress.h"

namespace veq {
namespace {

using test::Compress;
using test::TCoding;

// A response with the header block and body given, released at the end of the test.
class Response {
 public:
  Response(const std::string& headers, const std::vector<std::uint8_t>& body)
      : object_(PFObject_create(PF_OBJECT_HTTP_RESPONSE, PF_HTTP_STREAM_COUNT)) {
    PFStream_write(Stream(PF_HTTP_STREAM_HEADERS), headers.data(),
                   static_cast<std::uint32_t>(headers.size()));
    PFStream_write(Stream(PF_HTTP_STREAM_BODY), body.data(),
                   static_cast<std::uint32_t>(body.size()));
  }
  ~Response() { PFObject_release(object_); }

  PFObject* Object() const { return object_; }
  PFStream* Stream(int index) const { return PFObject_getStream(object_, index); }
  std::vector<std::uint8_t> Body() const {
    PFStream* body = Stream(PF_HTTP_STREAM_BODY);
    std::vector<std::uint8_t> bytes(PFStream_size(body));
    PFStream_seek(body, 0, PF_SEEK_BEGIN);
    PFStream_read(body, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return bytes;
  }

 private:
  PFObject* object_;
};

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string LongText() {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + " of a long page\n";
  return text;
}

TEST(UnzipStreamTest, DecodesEachCoding) {
  const std::string text = LongText();
  const struct {
    const char* header;
    TCoding coding;
  } cases[] = {
      {"Content-Encoding: gzip", TCoding::Gzip},
      {"content-encoding:GZIP ", TCoding::Gzip},
      {"Content-Encoding: deflate", TCoding::Zlib},
      {"Content-Encoding: deflate", TCoding::RawDeflate},
      {"CONTENT-ENCODING:\tbr", TCoding::Brotli},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.header) + " / " + std::to_string(static_cast<int>(c.coding)));
    Response response("Content-Type: text/plain\r\n" + std::string(c.header) + "\r\n\r\n",
                      Compress(text, c.coding));
    EXPECT_TRUE(pfc_unzipStream(response.Object(), PF_HTTP_STREAM_BODY));
    EXPECT_EQ(response.Body(), Bytes(text));
  }
}

TEST(UnzipStreamTest, TruncatedInputGivesWhatDecodes) {
  const std::string text = LongText();
  const struct {
    const char* coding;
    TCoding compress;
  } cases[] = {{"gzip", TCoding::Gzip}, {"deflate", TCoding::Zlib}, {"br", TCoding::Brotli}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coding);
    std::vector<std::uint8_t> body = Compress(text, c.compress);
    body.resize(body.size() / 2);
    Response response(std::string("Content-Encoding: ") + c.coding + "\r\n", body);
    ASSERT_TRUE(pfc_unzipStream(response.Object(), PF_HTTP_STREAM_BODY));
    const std::vector<std::uint8_t> decoded = response.Body();
    EXPECT_GT(decoded.size(), 0u);
    EXPECT_LT(decoded.size(), text.size());
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), text.substr(0, decoded.size()));
  }
}

TEST(UnzipStreamTest, FailuresLeaveTheStreamUnchanged) {
  const std::vector<std::uint8_t> gzip = Compress(LongText(), TCoding::Gzip);
  std::vector<std::uint8_t> corrupt = gzip;
  for (std::size_t i = 20; i < 60; ++i) corrupt[i] ^= 0x5A;
  const struct {
    const char* what;
    std::string headers;
    std::vector<std::uint8_t> body;
  } cases[] = {
      {"no coding declared", "Content-Type: text/html\r\n", Bytes("<p>plain</p>")},
      {"identity", "Content-Encoding: identity\r\n", Bytes("<p>plain</p>")},
      {"unknown coding", "Content-Encoding: compress\r\n", gzip},
      {"plain text declared gzip", "Content-Encoding: gzip\r\n", Bytes("<p>plain</p>")},
      {"plain text declared br", "Content-Encoding: br\r\n", Bytes("<p>plain</p>")},
      {"plain text declared deflate", "Content-Encoding: deflate\r\n", Bytes("<p>plain</p>")},
      {"corrupt gzip", "Content-Encoding: gzip\r\n", corrupt},
      {"only the gzip header", "Content-Encoding: gzip\r\n",
       std::vector<std::uint8_t>(gzip.begin(), gzip.begin() + 10)},
      {"empty body", "Content-Encoding: gzip\r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Response response(c.headers, c.body);
    EXPECT_FALSE(pfc_unzipStream(response.Object(), PF_HTTP_STREAM_BODY));
    EXPECT_EQ(response.Body(), c.body);
  }
}

// A few coded bytes that stand for more than the program would ever inspect stay coded: the
// kit decodes no more than the cap and a step of its decoder.
TEST(UnzipStreamTest, ABodyThatDecodesPastTheCapStaysCoded) {
  constexpr std::uint64_t kBomb = 256 << 20;
  const struct {
    const char* coding;
    TCoding compress;
    std::uint64_t size;
    bool decodes;
  } cases[] = {
      {"gzip", TCoding::Gzip, kit::kMaxDecodedBody, true},
      {"gzip", TCoding::Gzip, kit::kMaxDecodedBody + 1, false},
      {"deflate", TCoding::Zlib, kit::kMaxDecodedBody + 1, false},
      {"deflate", TCoding::RawDeflate, kBomb, false},
      {"br", TCoding::Brotli, kit::kMaxDecodedBody, true},
      {"br", TCoding::Brotli, kBomb, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.coding) + " of " + std::to_string(c.size) + " bytes");
    const std::string bomb = test::ZeroBomb(c.size, c.compress);
    const std::vector<std::uint8_t> coded = Bytes(bomb);
    Response response(std::string("Content-Encoding: ") + c.coding + "\r\n", coded);
    EXPECT_EQ(pfc_unzipStream(response.Object(), PF_HTTP_STREAM_BODY), c.decodes);
    if (c.decodes) {
      const std::vector<std::uint8_t> body = response.Body();
      EXPECT_EQ(body.size(), c.size);
      EXPECT_EQ(std::count(body.begin(), body.end(), 0), static_cast<std::ptrdiff_t>(c.size));
    } else {
      EXPECT_EQ(response.Body(), coded);
    }
  }
}

TEST(UnzipStreamTest, MissingStreamsAnswerFalse) {
  Response response("Content-Encoding: gzip\r\n", Compress("x", TCoding::Gzip));
  EXPECT_FALSE(pfc_unzipStream(response.Object(), 3));
  EXPECT_FALSE(pfc_unzipStream(response.Object(), -1));
  PFObject* headerless = PFObject_create(PF_OBJECT_HTTP_RESPONSE, 1);
  EXPECT_FALSE(pfc_unzipStream(headerless, 0));
  PFObject_release(headerless);
}

}  // namespace
}  // namespace veq
