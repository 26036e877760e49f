#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The text coded by each coding in turn, the first applied first.
std::vector<std::uint8_t> CodedInTurn(const std::string& text, std::vector<TCoding> codings) {
  std::string coded = text;
  for (const TCoding coding : codings) {
    const std::vector<std::uint8_t> bytes = Compress(coded, coding);
    coded.assign(bytes.begin(), bytes.end());
  }
  return Bytes(coded);
}

TEST(UnzipStreamTest, DecodesEachCoding) {
  const std::string text = LongText();
  const struct {
    const char* header;
    std::vector<TCoding> codings;
  } cases[] = {
      {"Content-Encoding: gzip", {TCoding::Gzip}},
      {"content-encoding:GZIP ", {TCoding::Gzip}},
      {"Content-Encoding: x-gzip", {TCoding::Gzip}},
      {"Content-Encoding: X-Gzip", {TCoding::Gzip}},
      {"Content-Encoding: deflate", {TCoding::Zlib}},
      {"Content-Encoding: deflate", {TCoding::RawDeflate}},
      {"CONTENT-ENCODING:\tbr", {TCoding::Brotli}},
      {"Content-Encoding: zstd", {TCoding::Zstd}},
      {"Content-Encoding: ZSTD", {TCoding::Zstd}},
      {"Content-Encoding: identity", {}},
      {"Content-Encoding: identity, gzip", {TCoding::Gzip}},
      {"Content-Encoding: gzip, gzip", {TCoding::Gzip, TCoding::Gzip}},
      {"Content-Encoding: gzip,x-gzip", {TCoding::Gzip, TCoding::Gzip}},
      {"Content-Encoding: gzip\r\nContent-Encoding: gzip", {TCoding::Gzip, TCoding::Gzip}},
      {"Content-Encoding: gzip, br", {TCoding::Gzip, TCoding::Brotli}},
      {"Content-Encoding: br\r\nX-Other: 1\r\nContent-Encoding: zstd",
       {TCoding::Brotli, TCoding::Zstd}},
      {"Content-Encoding: deflate, zstd, br, gzip",
       {TCoding::Zlib, TCoding::Zstd, TCoding::Brotli, TCoding::Gzip}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.header) + " / " + std::to_string(c.codings.size()));
    const std::vector<std::uint8_t> coded = CodedInTurn(text, c.codings);
    Response response("Content-Type: text/plain\r\n" + std::string(c.header) + "\r\n\r\n", coded);
    // Identity alone leaves nothing to decode.
    EXPECT_EQ(pfc_unzipStream(response.Object(), PF_HTTP_STREAM_BODY), !c.codings.empty());
    EXPECT_EQ(response.Body(), Bytes(text));
  }
}

TEST(UnzipStreamTest, ReadsEveryContentEncodingLine) {
  const struct {
    const char* block;
    const char* value;
    std::vector<std::string> codings;
  } cases[] = {
      {"Content-Type: text/html\r\n", "", {}},
      {"Content-Encoding: gzip\r\n", "gzip", {"gzip"}},
      {"content-encoding:  X-GZIP \r\nContent-Encoding: Br\r\n", "x-gzip, br", {"x-gzip", "br"}},
      {"Content-Encoding: gzip, identity,,br\r\n", "gzip, identity,,br", {"gzip", "br"}},
      {"Content-Encoding:\r\nContent-Encoding: zstd", "zstd", {"zstd"}},
      {"Content-Encoding: identity\r\n", "identity", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    const std::string value = kit::ContentEncodingOf(c.block);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(kit::CodingsOf(value), c.codings);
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
      {"an unknown coding in the list", "Content-Encoding: gzip, compress\r\n", gzip},
      {"an unknown coding on a second line",
       "Content-Encoding: gzip\r\nContent-Encoding: x-compress\r\n", gzip},
      {"codings in the wrong order", "Content-Encoding: gzip, br\r\n",
       CodedInTurn(LongText(), {TCoding::Brotli, TCoding::Gzip})},
      {"more codings than the kit undoes", "Content-Encoding: gzip, gzip, gzip, gzip, gzip\r\n",
       CodedInTurn("x",
                   {TCoding::Gzip, TCoding::Gzip, TCoding::Gzip, TCoding::Gzip, TCoding::Gzip})},
      {"plain text declared zstd", "Content-Encoding: zstd\r\n", Bytes("<p>plain</p>")},
      {"a zstd window past 8 MiB", "Content-Encoding: zstd\r\n",
       Bytes(test::ZstdZeros(1024, "<p>", kit::kMaxZstdWindowLog + 1))},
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
      {"zstd", TCoding::Zstd, kit::kMaxDecodedBody, true},
      {"zstd", TCoding::Zstd, kBomb, false},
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

TEST(UnzipStreamTest, TheLargestZstdWindowBrowsersAllowDecodes) {
  const std::string zeros = test::ZstdZeros(1024, "<p>", kit::kMaxZstdWindowLog);
  Response response("Content-Encoding: zstd\r\n", Bytes(zeros));
  ASSERT_TRUE(pfc_unzipStream(response.Object(), PF_HTTP_STREAM_BODY));
  EXPECT_EQ(response.Body().size(), 3u + 1024u);
}

// A gzip member of empty stored blocks, then "end": its inner stream takes megabytes and gives
// nothing for most of them.
std::string EmptyBlocksThen(std::string_view end, std::size_t blocks) {
  std::string inner("\x1f\x8b\x08\0\0\0\0\0\x02\x03", 10);
  inner.reserve(inner.size() + blocks * 5 + 64);
  for (std::size_t i = 0; i < blocks; ++i) inner.append("\0\0\0\xff\xff", 5);
  inner.append(test::DeflateBlock(end)).append("\x03\0", 2);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(end.data()), end.size());
  for (int i = 0; i < 4; ++i) inner.push_back(static_cast<char>(crc >> (8 * i)));
  for (int i = 0; i < 4; ++i) inner.push_back(static_cast<char>(end.size() >> (8 * i)));
  const std::vector<std::uint8_t> outer = Compress(inner, TCoding::Gzip);
  return std::string(outer.begin(), outer.end());
}

// One step of a list of codings moves a bounded amount between its codings, whatever comes out:
// the rest follows in later steps.
TEST(UnzipStreamTest, AStepOfCodingsThatGiveNothingIsBounded) {
  const std::string coded = EmptyBlocksThen("the end", 4 << 20);  // 20 MiB inside
  const auto decoder = kit::TContentDecoder::For("gzip, gzip");
  ASSERT_NE(decoder, nullptr);
  decoder->Feed(coded);
  std::string out;
  ASSERT_TRUE(decoder->Decode(out, kit::kDecodeStep));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(decoder->Pending());
  int steps = 1;
  for (; decoder->Pending() && steps < 100; ++steps) {
    ASSERT_TRUE(decoder->Decode(out, kit::kDecodeStep));
  }
  EXPECT_GT(steps, 2);
  EXPECT_EQ(out, "the end");
  EXPECT_EQ(kit::DecodeContent("gzip, gzip", coded), "the end");
}

// The body decoded whole and fed in pieces of `piece` bytes, each drained as the protocol layer
// does; nullopt when the pieces fail.
std::optional<std::string> DecodedInPieces(std::string_view coding, std::string_view body,
                                           std::size_t piece) {
  const auto decoder = kit::TContentDecoder::For(coding);
  std::string out;
  for (std::size_t at = 0; at <= body.size(); at += piece) {
    decoder->Feed(body.substr(at, piece));
    while (decoder->Pending()) {
      const std::size_t before = out.size();
      if (!decoder->Decode(out, kit::kDecodeStep)) return std::nullopt;
      if (out.size() == before) break;
    }
  }
  return out;
}

// An outer coding that turns corrupt (here its check sum) after the inner stream has ended
// decodes as the inner stream, however its pieces were cut; one corrupt before that end fails
// both ways.
TEST(UnzipStreamTest, AnOuterCodingCorruptPastTheInnerEndDecodesTheSameInPieces) {
  const std::string text = LongText();
  std::vector<std::uint8_t> past = CodedInTurn(text, {TCoding::Gzip, TCoding::Gzip});
  past[past.size() - 8] ^= 0x5A;  // the outer member's CRC
  const std::vector<std::uint8_t> inner = Compress(text, TCoding::Gzip);
  std::vector<std::uint8_t> before =
      Compress(std::string(inner.begin(), inner.begin() + inner.size() / 2), TCoding::Gzip);
  before[before.size() - 8] ^= 0x5A;
  const std::string_view pastBody(reinterpret_cast<const char*>(past.data()), past.size());
  const std::string_view beforeBody(reinterpret_cast<const char*>(before.data()), before.size());
  EXPECT_EQ(kit::DecodeContent("gzip, gzip", pastBody), text);
  EXPECT_EQ(kit::DecodeContent("gzip, gzip", beforeBody), std::nullopt);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{97}, past.size() - 4, past.size()}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(DecodedInPieces("gzip, gzip", pastBody, piece), text);
    EXPECT_EQ(DecodedInPieces("gzip, gzip", beforeBody, piece), std::nullopt);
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
