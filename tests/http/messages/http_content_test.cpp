/*
 * Checks how a message body moves between raw bytes and text: which charset decodes it, what
 * happens when bytes or characters do not fit that charset, and when a gzip body is unpacked. Most
 * tests build the content with a null wrapper and set the body by hand; the load test reads it
 * from a kit object through a wrapper. Warnings go to a process-wide logger, which the fixture
 * points at a recording one for the length of each test.
 */
#include "http/messages/http_content.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/exceptions.h"
#include "http/messages/message_log.h"
#include "tests/http/kit_objects.h"
#include "tests/support/recording_log.h"

namespace veq {
namespace {

using test::KitObject;

class HttpContentTest : public ::testing::Test {
 protected:
  void SetUp() override { THttpMessageLog::Set(log_); }
  // Takes the recording logger out of the global slot, so that later tests do not write to this
  // one's log.
  void TearDown() override { THttpMessageLog::Set(nullptr); }

  test::RecordingKit kit_;
  std::shared_ptr<test::RecordingLog> log_ = std::make_shared<test::RecordingLog>();
};

TEST_F(HttpContentTest, DecodesWithTheDeclaredCharset) {
  // In windows-1251 the byte CF is the letter U+041F, which is D0 9F in UTF-8. The text/plain case
  // with a meta tag keeps D0 9F as it is; had the tag been obeyed, those two bytes would have
  // become two letters.
  const struct {
    const char* name;
    const char* contentType;
    std::string body;
    std::string text;
  } cases[] = {
      {"no content type", "", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"utf-8", "text/plain; charset=utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"windows-1251", "text/plain; charset=windows-1251", "\xCF\xF0\xE8",
       "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"cp_1251", "text/plain; charset=cp_1251", "\xCF", "\xD0\x9F"},
      {"unknown charset: utf-8", "text/plain; charset=x-unknown", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"meta charset in html", "text/html",
       "<html><head><META http-equiv=\"Content-Type\" content=\"text/html; "
       "charset=windows-1251\"></head>\xCF",
       "<html><head><META http-equiv=\"Content-Type\" content=\"text/html; "
       "charset=windows-1251\"></head>\xD0\x9F"},
      {"meta charset only in html", "text/plain", "<meta charset=\"windows-1251\">\xD0\x9F",
       "<meta charset=\"windows-1251\">\xD0\x9F"},
      {"empty body", "text/html; charset=utf-8", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    THttpContent content(nullptr, c.contentType);
    content.SetContentBytes(c.body);
    EXPECT_EQ(content.GetContentAsString(), c.text);
  }
  // Falling back to utf-8 for an unknown charset is silent: no case here may log a warning.
  EXPECT_TRUE(log_->Lines().empty());
}

TEST_F(HttpContentTest, InvalidBytesGiveEmptyTextAndAWarning) {
  THttpContent content(nullptr, "text/html; charset=utf-8");
  // FF occurs nowhere in valid UTF-8. One such byte empties the whole text, the good "a" included,
  // and the caller gets no exception, only the log line; its size=2 counts both bytes.
  content.SetContentBytes("a\xFF");
  EXPECT_EQ(content.GetContentAsString(), "");
  EXPECT_EQ(log_->Lines(),
            std::vector<std::string>{"THttpContent.GetContentAsString: returning empty "
                                     "(CustomVeqException: The body is no valid utf-8 text) "
                                     "size=2 contentType=text/html; charset=utf-8"});
  EXPECT_EQ(content.GetContentAsBytes(), "a\xFF");  // the body itself is kept
}

TEST_F(HttpContentTest, SetContentAsStringEncodesOrLeavesTheBody) {
  THttpContent content(nullptr, "text/html; charset=windows-1251");
  EXPECT_FALSE(content.IsModified());
  // Three letters, six bytes in UTF-8, become three bytes in windows-1251, hence the length of 3
  // below.
  content.SetContentAsString("\xD0\x9F\xD1\x80\xD0\xB8");
  EXPECT_EQ(content.GetContentAsBytes(), "\xCF\xF0\xE8");
  EXPECT_TRUE(content.IsModified());
  EXPECT_EQ(content.GetContentLength(), 3);
  // No such character in windows-1251: an error, and the body stays.
  EXPECT_THROW(content.SetContentAsString("\xE4\xB8\xAD"), CustomVeqException);
  EXPECT_EQ(content.GetContentAsBytes(), "\xCF\xF0\xE8");
  content.SetContentAsString("");
  EXPECT_EQ(content.GetContentLength(), 0);
  EXPECT_EQ(content.GetEncodingName(), "windows-1251");

  // The character that could not be encoded above now can be, as the new encoding replaces the one
  // from the content type.
  content.SetContentEncoding(TEncoding::Utf8());
  content.SetContentAsString("\xE4\xB8\xAD");
  EXPECT_EQ(content.GetContentAsBytes(), "\xE4\xB8\xAD");
}

TEST_F(HttpContentTest, StreamsInAndOut) {
  THttpContent content(nullptr, "");
  // With the read position at 5, a copy from there would give 1048581 bytes instead of 1048586.
  std::istringstream stream(std::string(1048576 + 10, 'x'));
  stream.seekg(5);  // copied from its start all the same
  content.SetContentStream(&stream);
  EXPECT_EQ(content.GetContentLength(), 1048576 + 10);
  // The getter returns a reference to the stored body, so assigning to it replaces the body
  // without a setter.
  content.GetContentStream() = "direct";
  EXPECT_EQ(content.GetContentAsDecompressedBytes(), "direct");

  THttpContent empty(nullptr, "");
  // A null stream stands for an empty body and still counts as a change.
  empty.SetContentStream(nullptr);
  EXPECT_TRUE(empty.IsModified());
  EXPECT_TRUE(empty.IsContentLoaded());
  EXPECT_EQ(empty.GetContentLength(), 0);
}

TEST_F(HttpContentTest, OnlyInspectableTextIsDecompressedOnLoad) {
  const std::string text = R"({"a":"some text that compresses, some text that compresses"})";
  const std::string zipped = test::Gzip(text);
  // The same gzip bytes are loaded each time, so the content type alone decides: JSON is unpacked,
  // while text/html and image/png stay zipped.
  const struct {
    const char* contentType;
    std::string body;
    bool decompressed;
  } cases[] = {
      {"application/json", text, true},
      {"text/html", zipped, false},
      {"image/png", zipped, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    // The content is given a pointer to the wrapper, and the wrapper the object, so they are
    // declared in this order to be destroyed in reverse.
    KitObject object(
        PF_OBJECT_HTTP_RESPONSE, "HTTP/1.1 200 OK\r\n",
        std::string("Content-Type: ") + c.contentType + "\r\nContent-Encoding: gzip\r\n\r\n",
        zipped);
    TPFHTTPObjectWrapper wrapper(object.Get(), false);
    THttpContent content(&wrapper, c.contentType);
    EXPECT_EQ(content.GetContentAsBytes(), c.body);
    EXPECT_EQ(content.WasDecompressedOnLoad(), c.decompressed);
    // Unpacking on load is no edit: the content stays unmodified and the object's own body stream
    // keeps the zipped bytes.
    EXPECT_FALSE(content.IsModified());
    EXPECT_EQ(object.Stream(PF_HTTP_STREAM_BODY), zipped);
  }
}

TEST_F(HttpContentTest, TheLoggerMayBeSwappedWhileBodiesWarn) {
  THttpContent content(nullptr, "text/plain; charset=utf-8");
  content.SetContentBytes("\xFF");
  // Even steps clear the logger and odd ones put it back, while the main thread decodes an invalid
  // body that warns on each read.
  std::jthread swapper([this] {
    for (int i = 0; i < 2000; ++i) {
      THttpMessageLog::Set(i % 2 == 0 ? nullptr : log_);
    }
  });
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(content.GetContentAsString(), "");
  swapper.join();
  // Warnings raised while no logger was set are lost, so the count varies from run to run; only
  // the upper limit, one line for each of the 2000 reads, is certain.
  EXPECT_LE(log_->Lines().size(), 2000u);
}

}  // namespace
}  // namespace veq
