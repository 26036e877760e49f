#include "http/utils/mime_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace veq {
namespace {

TEST(MimeUtilsTest, ContentTypeTests) {
  const struct {
    const char* type;
    bool downloadable;
    bool inspectable;
    bool hls;
    bool media;
  } cases[] = {
      {"application/octet-stream", true, false, false, false},
      {"image/svg+xml", true, true, false, false},  // images count before "+xml"
      {"application/ld+json", false, true, false, false},
      {"audio/mpegurl", false, true, true, false},
      {"Application/X-MpegURL; charset=utf-8", false, true, true, false},
      {"audio/mpeg", true, false, false, true},
      {"video/mp4", true, false, false, true},
      {"application/json; charset=utf-8", false, true, false, false},
      {"application/javascript", false, true, false, false},
      {"text/javascript", false, false, false, false},
      {"application/xhtml+xml", false, true, false, false},
      {"application/xml", false, true, false, false},
      {"text/html", false, false, false, false},
      {"font/woff2", true, false, false, false},
      {"binary/octet-stream", true, false, false, false},
      {"", false, false, false, false},
      {"  ; charset=utf-8", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(TMimeUtils::IsDownloadable(c.type), c.downloadable);
    EXPECT_EQ(TMimeUtils::IsInspectableAppText(c.type), c.inspectable);
    EXPECT_EQ(TMimeUtils::IsHlsPlaylist(c.type), c.hls);
    EXPECT_EQ(TMimeUtils::IsMedia(c.type), c.media);
  }
  EXPECT_TRUE(TMimeUtils::IsHtml("TEXT/HTML; charset=utf-8"));
  EXPECT_FALSE(TMimeUtils::IsHtml("application/xhtml+xml"));
  EXPECT_TRUE(TMimeUtils::IsCSS("text/css"));
  EXPECT_TRUE(TMimeUtils::IsJavascript("application/x-JavaScript"));
  EXPECT_TRUE(TMimeUtils::IsJson("application/json"));
  EXPECT_TRUE(TMimeUtils::IsImage("image/png"));
  EXPECT_TRUE(TMimeUtils::IsFont("application/x-font-ttf"));
  EXPECT_TRUE(TMimeUtils::IsBinary("application/pdf"));
  EXPECT_TRUE(TMimeUtils::IsContentHtml("  \r\n<!doctype html>"));
  EXPECT_FALSE(TMimeUtils::IsContentHtml("  "));
  EXPECT_FALSE(TMimeUtils::IsContentHtml("{\"a\":1}"));
}

TEST(MimeUtilsTest, RequestTypeFromUrlPath) {
  const struct {
    const char* path;
    TRequestType type;
  } cases[] = {
      {"/a/b.png", TRequestType::Image},
      {"/a/b.JPG", TRequestType::NotSet},
      {"/a/b.js?v=1.png", TRequestType::Script},
      {"/a/b.swf", TRequestType::Object},
      {"/m.webm", TRequestType::Media},
      {"/f.woff2", TRequestType::Font},
      {"/setup.exe", TRequestType::Other},
      {"/s.scss", TRequestType::Stylesheet},
      {"/dir.v2/file", TRequestType::NotSet},  // "/" does not end the search: "v2/file"
      {"/dir.png/file", TRequestType::NotSet},
      {"https://a.test/x.css", TRequestType::Stylesheet},
      {"https://a.test:8080/x", TRequestType::NotSet},
      {"/noext", TRequestType::NotSet},
      {"/trailing.", TRequestType::NotSet},
      {"", TRequestType::NotSet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TMimeUtils::GetContentTypeFromUrlPath(c.path), c.type);
  }
}

TEST(MimeUtilsTest, RequestTypeFromFetchDestAcceptAndMime) {
  const struct {
    const char* dest;
    TRequestType type;
  } dests[] = {
      {"script", TRequestType::Script},     {"serviceworker", TRequestType::Script},
      {"style", TRequestType::Stylesheet},  {"image", TRequestType::Image},
      {"document", TRequestType::Document}, {"fencedframe", TRequestType::SubDocument},
      {"video", TRequestType::Media},       {"embed", TRequestType::Object},
      {"font", TRequestType::Font},         {"report", TRequestType::CspReport},
      {"manifest", TRequestType::Other},    {"empty", TRequestType::NotSet},
      {"Script", TRequestType::NotSet},     {"", TRequestType::NotSet},
  };
  for (const auto& c : dests) {
    SCOPED_TRACE(c.dest);
    EXPECT_EQ(TMimeUtils::GetContentTypeBySrcDest(c.dest), c.type);
  }
  const struct {
    const char* accept;
    const char* method;
    TRequestType type;
  } accepts[] = {
      {"text/html,application/xhtml+xml", "GET", TRequestType::Document},
      {"text/html", "POST", TRequestType::Document},
      {"text/html", "get", TRequestType::NotSet},
      {"text/css,*/*;q=0.1", "GET", TRequestType::Stylesheet},
      {"application/javascript", "GET", TRequestType::Script},
      {"image/avif,image/webp", "GET", TRequestType::Image},
      {"application/font-woff", "GET", TRequestType::Font},
      {"video/webm", "GET", TRequestType::Media},
      {"*/*", "GET", TRequestType::NotSet},
  };
  for (const auto& c : accepts) {
    SCOPED_TRACE(std::string(c.accept) + " " + c.method);
    EXPECT_EQ(TMimeUtils::GetContentTypeFromAcceptHeader(c.accept, c.method), c.type);
  }
  const struct {
    const char* mime;
    TRequestType type;
  } mimes[] = {
      {"text/javascript", TRequestType::Script}, {"image/png", TRequestType::Image},
      {"text/css", TRequestType::Stylesheet},    {"audio/ogg", TRequestType::Media},
      {"font/ttf", TRequestType::Font},          {"text/html", TRequestType::Document},
      {"TEXT/HTML", TRequestType::Other},        {"  ", TRequestType::NotSet},
  };
  for (const auto& c : mimes) {
    SCOPED_TRACE(c.mime);
    EXPECT_EQ(TMimeUtils::GetContentTypeFromMimeType(c.mime), c.type);
  }
}

TEST(MimeUtilsTest, NavigationsAreDocumentsAndNestedDocumentsOnly) {
  const struct {
    const char* headers;
    TRequestType type;
    bool navigation;
  } cases[] = {
      {"Sec-Fetch-Dest: document\r\n\r\n", TRequestType::Other, true},
      {"Sec-Fetch-Dest: iframe\r\n\r\n", TRequestType::SubDocument, true},
      {"Sec-Fetch-Dest: frame\r\n\r\n", TRequestType::SubDocument, true},
      {"Sec-Fetch-Dest: fencedframe\r\n\r\n", TRequestType::SubDocument, true},
      // HTML in an object or embed is a nested document too.
      {"Sec-Fetch-Dest: object\r\nSec-Fetch-Mode: navigate\r\n\r\n", TRequestType::Object, true},
      {"Sec-Fetch-Dest: embed\r\nSec-Fetch-Mode: navigate\r\n\r\n", TRequestType::Object, true},
      {"Sec-Fetch-Dest: OBJECT\r\n\r\n", TRequestType::Object, false},
      // A fetch or a CORS read of a page is never a navigation, whatever it was typed.
      {"Sec-Fetch-Dest: empty\r\nSec-Fetch-Mode: cors\r\n\r\n", TRequestType::Document, false},
      {"Sec-Fetch-Dest: script\r\n\r\n", TRequestType::Document, false},
      {"Sec-Fetch-Dest: image\r\n\r\n", TRequestType::Image, false},
      // Without Sec-Fetch headers the request's type decides.
      {"\r\n", TRequestType::Document, true},
      {"\r\n", TRequestType::SubDocument, true},
      {"\r\n", TRequestType::XmlHttpRequest, false},
      {"\r\n", TRequestType::Other, false},
  };
  THTTPHeaders headers;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    headers.LoadHeaders(c.headers);
    EXPECT_EQ(TMimeUtils::IsNavigation(headers, c.type), c.navigation);
  }
}

TEST(MimeUtilsTest, RequestHeaderTests) {
  THTTPHeaders headers;
  headers.LoadHeaders("Connection: keep-alive, Upgrade\r\nUpgrade: websocket\r\n\r\n");
  EXPECT_TRUE(TMimeUtils::IsWebsocket(headers));
  headers.LoadHeaders("Sec-Fetch-Mode: websocket\r\n\r\n");
  EXPECT_TRUE(TMimeUtils::IsWebsocket(headers));
  headers.LoadHeaders("Connection: keep-alive\r\nUpgrade: websocket\r\n\r\n");
  EXPECT_FALSE(TMimeUtils::IsWebsocket(headers));

  headers.LoadHeaders("Sec-Fetch-Dest: iframe\r\nSec-Fetch-Mode: navigate\r\n\r\n");
  EXPECT_TRUE(TMimeUtils::IsSubdocument(headers));
  headers.LoadHeaders("Sec-Fetch-Dest: IFRAME\r\nSec-Fetch-Mode: navigate\r\n\r\n");
  EXPECT_FALSE(TMimeUtils::IsSubdocument(headers));

  headers.LoadHeaders("Accept: Application/JSON, text/plain\r\n\r\n");
  EXPECT_TRUE(TMimeUtils::IsAjaxRequest(headers));
  headers.LoadHeaders("X-Requested-With: XMLHttpRequest\r\n\r\n");
  EXPECT_TRUE(TMimeUtils::IsAjaxRequest(headers));
  headers.LoadHeaders("Accept: text/html\r\n\r\n");
  EXPECT_FALSE(TMimeUtils::IsAjaxRequest(headers));

  EXPECT_TRUE(TMimeUtils::IsHtmlResponseCodeMethod(200, "get"));
  EXPECT_TRUE(TMimeUtils::IsHtmlResponseCodeMethod(451, "POST"));
  EXPECT_FALSE(TMimeUtils::IsHtmlResponseCodeMethod(304, "GET"));
  EXPECT_FALSE(TMimeUtils::IsHtmlResponseCodeMethod(200, "HEAD"));
}

TEST(MimeUtilsTest, NamesOfTypes) {
  EXPECT_EQ(TMimeUtils::RequestTypeToStr(TRequestType::Document), "HTML");
  EXPECT_EQ(TMimeUtils::RequestTypeToStr(TRequestType::XmlHttpRequest), "Ajax");
  EXPECT_EQ(TMimeUtils::RequestTypeToStr(TRequestType::CspReport), "CSP-Report");
  EXPECT_EQ(TMimeUtils::RequestTypeToStr(TRequestType::Other), "other");
  EXPECT_EQ(TMimeUtils::RequestTypeToStr(TRequestType::NotSet), "");
  EXPECT_EQ(TMimeUtils::RequestTypeToStr(TRequestType::Unknown), "");
  EXPECT_EQ(TMimeUtils::getMimeTypeFromContentType(TRequestType::Script), "application/javascript");
  EXPECT_EQ(TMimeUtils::getMimeTypeFromContentType(TRequestType::Font), "font/ttf");
  EXPECT_EQ(TMimeUtils::getMimeTypeFromContentType(TRequestType::Document),
            "text/html; charset=utf-8");
}

}  // namespace
}  // namespace veq
