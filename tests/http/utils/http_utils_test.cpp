/*
 * Table-driven checks of static HTTP helpers for status lines, stream ids, QUIC packets and query
 * parameters. Malformed input raises no error: numbers come back as 0 and a bad parameter is left
 * out.
 */
#include "http/utils/http_utils.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace veq {
namespace {

TEST(HttpUtilsTest, StatusLines) {
  EXPECT_EQ(THttpUtils::StatusCodeToHTTPV11Line(200), "HTTP/1.1 200 OK");
  EXPECT_EQ(THttpUtils::StatusCodeToHTTPV11Line(302), "HTTP/1.1 302 Found");
  EXPECT_EQ(THttpUtils::StatusCodeToHTTPV11Line(404), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(THttpUtils::StatusCodeToHTTPV11Line(500), "HTTP/1.1 500 Request Blocked");
  // A code without a reason phrase ends right after the number, with no trailing space.
  EXPECT_EQ(THttpUtils::StatusCodeToHTTPV11Line(403), "HTTP/1.1 403");

  // The code must follow a single space: with two, as in the last row, the result is 0.
  const struct {
    const char* line;
    int code;
  } cases[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.1 403\r\n", 403},
      {"HTTP/1.1", 0},
      {"HTTP/1.1 abc", 0},
      {"", 0},
      {"HTTP/1.1  200", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(THttpUtils::GetHTTP11StatusCode(c.line), c.code);
  }
  for (int code : {100, 101, 102, 204, 205, 304}) EXPECT_FALSE(THttpUtils::HtmlBodyExists(code));
  EXPECT_TRUE(THttpUtils::HtmlBodyExists(200));
  EXPECT_TRUE(THttpUtils::HtmlBodyExists(206));
}

TEST(HttpUtilsTest, Http2StreamIdOfTheKitsFirstLine) {
  const struct {
    const char* line;
    int streamId;
  } cases[] = {
      {"x-exhdr-streamid: 5\r\n", 5},    {"x-exhdr-streamid:17", 17},
      {"x-exhdr-streamid: five\r\n", 0}, {"x-exhdr-streamid", 0},
      {"HTTP/1.1 200 OK\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(THttpUtils::GetHttp2StreamId(c.line), c.streamId);
  }
}

TEST(HttpUtilsTest, IsQuic) {
  // Explicit lengths keep zero bytes: as a bare literal, the last packet would end at its first
  // byte and be empty.
  const struct {
    std::string packet;
    bool quic;
  } cases[] = {
      {"", false},         {"\x01\xBB", true}, {std::string("\x01\x03", 2), true},
      {"\x01\x04", false}, {"\x01", false},    {"\xC0", true},
      {"\xC1\x00", true},  {"\xC2", false},    {std::string("\x00\xBB", 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.packet));
    EXPECT_EQ(THttpUtils::IsQuic(c.packet), c.quic);
  }
}

TEST(HttpUtilsTest, ParseUrlParameters) {
  using Map = std::map<std::string, std::string>;
  // A later duplicate replaces the earlier value, so "a=1&&a=3" leaves 3, and the empty piece
  // between is skipped. A second "=" ends the value, so "a=1=2" gives 1. A pair that cannot be
  // percent-decoded is dropped without affecting the others.
  const struct {
    const char* params;
    Map expected;
  } cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&amp;b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&&a=3", {{"a", "3"}}},
      {"k%20x=v%2Fy", {{"k x", "v/y"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"a=1=2", {{"a", "1"}}},
      {"bad=%ZZ&ok=1", {{"ok", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(THttpUtils::ParseUrlParameters(c.params), c.expected);
  }
}

}  // namespace
}  // namespace veq
