#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "kit/abi/veqkit.h"

namespace veq {
namespace {

std::string ReadAll(PFStream* stream) {
  std::string text(PFStream_size(stream), '\0');
  PFStream_seek(stream, 0, PF_SEEK_BEGIN);
  text.resize(PFStream_read(stream, text.data(), static_cast<std::uint32_t>(text.size())));
  return text;
}

void WriteText(PFStream* stream, const std::string& text) {
  PFStream_write(stream, text.data(), static_cast<std::uint32_t>(text.size()));
}

// An object released at the end of the test.
struct OwnedObject {
  explicit OwnedObject(PFObject* o) : object(o) {}
  ~OwnedObject() { PFObject_release(object); }
  PFObject* object;
};

TEST(PFObjectTest, CreateGivesTheTypeAndStreams) {
  OwnedObject o(PFObject_create(PF_OBJECT_HTTP_RESPONSE, PF_HTTP_STREAM_COUNT));
  ASSERT_NE(o.object, nullptr);
  EXPECT_EQ(PFObject_getType(o.object), PF_OBJECT_HTTP_RESPONSE);
  for (int index = 0; index < PF_HTTP_STREAM_COUNT; ++index) {
    PFStream* stream = PFObject_getStream(o.object, index);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(PFStream_size(stream), 0u);
  }
  EXPECT_NE(PFObject_getStream(o.object, 0), PFObject_getStream(o.object, 1));
  EXPECT_EQ(PFObject_getStream(o.object, 0), PFObject_getStream(o.object, 0));
  EXPECT_EQ(PFObject_getStream(o.object, 3), nullptr);
  EXPECT_EQ(PFObject_getStream(o.object, -1), nullptr);
  EXPECT_EQ(PFObject_create(PF_OBJECT_HTTP_REQUEST, -1), nullptr);
}

TEST(PFObjectTest, StreamOperations) {
  // Each step runs on the stream left by the steps before it.
  struct Step {
    const char* what;
    void (*run)(PFStream*);
    const char* content;
    std::uint64_t position;
  };
  const Step steps[] = {
      {"write", [](PFStream* s) { WriteText(s, "hello world"); }, "hello world", 11},
      {"seek to 6", [](PFStream* s) { PFStream_seek(s, 6, PF_SEEK_BEGIN); }, "hello world", 6},
      {"overwrite and grow", [](PFStream* s) { WriteText(s, "there!"); }, "hello there!", 12},
      {"seek back 7", [](PFStream* s) { PFStream_seek(s, -7, PF_SEEK_CURRENT); }, "hello there!",
       5},
      {"cut at the position", [](PFStream* s) { PFStream_setEndOfStream(s); }, "hello", 5},
      {"seek before the start", [](PFStream* s) { PFStream_seek(s, -100, PF_SEEK_BEGIN); }, "hello",
       0},
      {"seek past the end", [](PFStream* s) { PFStream_seek(s, 100, PF_SEEK_END); }, "hello", 5},
      {"seek far past the end",
       [](PFStream* s) { PFStream_seek(s, std::numeric_limits<std::int64_t>::max(), PF_SEEK_END); },
       "hello", 5},
      {"seek far before the start",
       [](PFStream* s) {
         PFStream_seek(s, std::numeric_limits<std::int64_t>::min(), PF_SEEK_CURRENT);
       },
       "hello", 0},
      {"seek 2 from the end", [](PFStream* s) { PFStream_seek(s, -2, PF_SEEK_END); }, "hello", 3},
      {"append", [](PFStream* s) { WriteText(s, "p me"); }, "help me", 7},
      {"reset", [](PFStream* s) { PFStream_reset(s); }, "", 0},
  };
  OwnedObject o(PFObject_create(PF_OBJECT_HTTP_REQUEST, 3));
  PFStream* stream = PFObject_getStream(o.object, 2);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run(stream);
    EXPECT_EQ(PFStream_seek(stream, 0, PF_SEEK_CURRENT), step.position);
    EXPECT_EQ(PFStream_size(stream), std::string(step.content).size());
    EXPECT_EQ(ReadAll(stream), step.content);
    PFStream_seek(stream, static_cast<std::int64_t>(step.position), PF_SEEK_BEGIN);
  }
}

TEST(PFObjectTest, ReadsStopAtTheEnd) {
  OwnedObject o(PFObject_create(PF_OBJECT_HTTP_REQUEST, 1));
  PFStream* stream = PFObject_getStream(o.object, 0);
  WriteText(stream, "abc");
  char buffer[8] = {};
  PFStream_seek(stream, 1, PF_SEEK_BEGIN);
  EXPECT_EQ(PFStream_read(stream, buffer, sizeof(buffer)), 2u);
  EXPECT_EQ(std::string(buffer, 2), "bc");
  EXPECT_EQ(PFStream_read(stream, buffer, sizeof(buffer)), 0u);
  PFStream_seek(stream, 0, PF_SEEK_BEGIN);
  EXPECT_EQ(PFStream_read(stream, nullptr, 3), 0u);
  EXPECT_EQ(PFStream_write(stream, nullptr, 3), 0u);
  EXPECT_EQ(ReadAll(stream), "abc");
}

TEST(PFObjectTest, CloneIsIndependent) {
  PFObject* original = PFObject_create(PF_OBJECT_HTTP2_RESPONSE, 3);
  WriteText(PFObject_getStream(original, 0), "HTTP/1.1 200 OK");
  WriteText(PFObject_getStream(original, 2), "body");
  PFObject* copy = PFObject_clone(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(PFObject_getType(copy), PF_OBJECT_HTTP2_RESPONSE);
  EXPECT_NE(PFObject_getStream(copy, 2), PFObject_getStream(original, 2));

  PFStream_reset(PFObject_getStream(copy, 2));
  WriteText(PFObject_getStream(copy, 2), "changed");
  WriteText(PFObject_getStream(original, 1), "x-a: 1\r\n");
  EXPECT_EQ(ReadAll(PFObject_getStream(original, 2)), "body");
  EXPECT_EQ(ReadAll(PFObject_getStream(copy, 2)), "changed");
  EXPECT_EQ(ReadAll(PFObject_getStream(copy, 1)), "");

  PFObject_release(original);  // the copy outlives it
  EXPECT_EQ(ReadAll(PFObject_getStream(copy, 0)), "HTTP/1.1 200 OK");
  PFObject_free(copy);
}

TEST(PFObjectTest, LastReferenceFreesTheObject) {
  // Under the sanitizers a use after the last release or a missing release fails the run.
  PFObject* object = PFObject_create(PF_OBJECT_HTTP_REQUEST, 3);
  PFObject_addRef(object);
  PFObject_addRef(object);
  PFObject_release(object);
  PFObject_free(object);
  WriteText(PFObject_getStream(object, 2), "still alive");
  EXPECT_EQ(ReadAll(PFObject_getStream(object, 2)), "still alive");
  PFObject_release(object);
}

TEST(PFObjectTest, NullObjectsAndStreamsAreHarmless) {
  char buffer[4] = {};
  PFObject_addRef(nullptr);
  PFObject_release(nullptr);
  PFObject_free(nullptr);
  EXPECT_EQ(PFObject_getType(nullptr), 0);
  EXPECT_EQ(PFObject_getStream(nullptr, 0), nullptr);
  EXPECT_EQ(PFObject_clone(nullptr), nullptr);
  EXPECT_EQ(PFStream_size(nullptr), 0u);
  EXPECT_EQ(PFStream_seek(nullptr, 5, PF_SEEK_BEGIN), 0u);
  EXPECT_EQ(PFStream_read(nullptr, buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(PFStream_write(nullptr, buffer, sizeof(buffer)), 0u);
  EXPECT_FALSE(PFStream_reset(nullptr));
  EXPECT_FALSE(PFStream_setEndOfStream(nullptr));
  EXPECT_FALSE(pfc_unzipStream(nullptr, PF_HTTP_STREAM_BODY));
}

}  // namespace
}  // namespace veq
