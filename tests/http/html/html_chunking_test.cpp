// A body fed in chunks gives the same element events as the whole body, and a tag cut by a
// chunk's end is reported only once the next chunk completes it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "http/html/html_parser.h"
#include "tests/http/html/recording_parser.h"
#include "tests/support/file_io.h"

namespace veq {
namespace {

using test::TRecordingParser;

// Sizes 1, 2 and 7 cut inside nearly all tags, while 64 lets many through whole, so both paths are
// compared with the single parse.
TEST(HtmlChunkingTest, ChunkedParsesReportWhatTheWholeBodyReports) {
  for (const char* page :
       {"article.html", "cyrillic_1251.html", "broken.html", "binary_bytes.html"}) {
    SCOPED_TRACE(page);
    const std::string body = test::ReadFile(std::string(VEQ_HTML_FIXTURES) + page);
    // Without this check and the event count below, a fixture that could not be read would give
    // two empty event lists, which are equal.
    ASSERT_FALSE(body.empty());
    TRecordingParser whole;
    const IParsingContextPtr wholeContext = whole.Parse(body, TEncoding::Utf8());
    EXPECT_GT(whole.Events.size(), 4u);
    for (const std::size_t size : {1, 2, 7, 64}) {
      SCOPED_TRACE("chunks of " + std::to_string(size));
      TRecordingParser chunked;
      const auto context = chunked.ParseInChunks(body, size);
      EXPECT_EQ(chunked.Events, whole.Events);
      EXPECT_EQ(context->GetPageEncoding(), wholeContext->GetPageEncoding());
      // Nothing is released in this test, so the context still holds the complete body at the end.
      EXPECT_EQ(context->GetContent(), body);
    }
  }
}

// A comment ended too early or too late shows up as a p event gained or lost. By HTML's rules c=3
// and o=15 lie inside comments and p=16 is a tag again. The CDATA section is inside svg because
// elsewhere "<![CDATA[" opens a bogus comment, which would end at the first ">".
TEST(HtmlChunkingTest, MarkupCutAnywhereEndsWhereTheWholeBodyEndsIt) {
  // Comments resume where they stopped, carrying the dashes and "!" of a cut closer.
  const std::string body =
      "<!DOCTYPE html><p a=1><!----><p b=2><!-- a -- b -><p c=3>--><p d=4><!-- x --!><p e=5>"
      "<!-- x ----><p f=6><!-- x --!--><p g=7><!-- - - > --!x -->"
      "<p h=8><!--><p i=9><!---><p j=10><!x>-><p k=11></3 a><p l=12><?x a><p m=13>"
      "<svg><![CDATA[ ]] > ]]><p n=14></svg><!-- -\n-><p o=15> --><p p=16>";
  TRecordingParser whole;
  whole.Parse(body, TEncoding::Utf8());
  for (const std::size_t size : {1, 2, 3, 4, 5, 7}) {
    SCOPED_TRACE("chunks of " + std::to_string(size));
    TRecordingParser chunked;
    chunked.ParseInChunks(body, size, TEncoding::Utf8(), true);
    EXPECT_EQ(chunked.Events, whole.Events);
  }
}

TEST(HtmlChunkingTest, ReleasedBytesAreDroppedWithoutChangingWhatIsReported) {
  // Tags, comments and raw-text end tags cut by chunk ends are read again after a release.
  std::string body = "<html><body>";
  // Each round adds at least 58 bytes, so the body passes 17,000 and the small bound on kept bytes
  // below means something. The growing numbers also shift where the chunk ends fall.
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    body += "<p class=\"c" + n + "\">text " + n + "</p><!-- note --><script>s(" + n + ")</script>";
  }
  body += "</body></html>";
  TRecordingParser whole;
  whole.Parse(body, TEncoding::Utf8());
  for (const std::size_t size : {1, 7, 100}) {
    SCOPED_TRACE("chunks of " + std::to_string(size));
    TRecordingParser chunked;
    const auto context = chunked.ParseInChunks(body, size, TEncoding::Utf8(), true);
    EXPECT_EQ(chunked.Events, whole.Events);
    // The length counts the released bytes too, so offsets in events stay positions in the whole
    // body.
    EXPECT_EQ(context->ContentLength(), static_cast<std::int32_t>(body.size()));
    // The offset of the first byte still kept. What the context holds must be the body's tail from
    // there, with no gap or overlap.
    const auto start = static_cast<std::size_t>(context->GetContentStart());
    EXPECT_GT(start, 0u);
    // At most the last chunk and twice the longest cut tag.
    EXPECT_LT(context->GetContent().size(), size + 64);
    EXPECT_EQ(context->GetContent(), std::string_view(body).substr(start));
  }
}

// Three paragraphs of 8 bytes each put the cut tag at offset 24.
TEST(HtmlChunkingTest, ReleaseKeepsWhatTheCursorHasStillToRead) {
  TRecordingParser parser;
  auto context = TParsingContext::CreateStreaming(TEncoding::Utf8());
  context->Append("<p>x</p><p>y</p><p>z</p><a href=\"y");
  parser.ParseContent(context);
  // Asks to release all 34 bytes, but the parser stopped at the unfinished "<a", so only the 24
  // bytes before it may go. Dropping more would lose the start of the tag that the next chunk
  // completes.
  context->Release(context->ContentLength());
  context->Append("z\">");
  EXPECT_EQ(context->GetContentStart(), 24);
  EXPECT_EQ(context->GetContent(), "<a href=\"yz\">");
  parser.ParseContent(context);
  // Events gathers over both ParseContent calls: a start and an end for each of three paragraphs,
  // then the link. Its range 24-36 counts from the start of the body, not from the kept bytes, and
  // includes the final ">".
  ASSERT_EQ(parser.Events.size(), 7u);
  EXPECT_EQ(parser.Events[6], "start a 24-36 0-0 href=yz @UTF-8");
}

TEST(HtmlChunkingTest, TheFixturesReachTheirPageEncodings) {
  const struct {
    const char* page;
    const char* encoding;
  } cases[] = {
      {"article.html", "utf-8"},
      {"cyrillic_1251.html", "windows-1251"},
      {"broken.html", "CP1252"},
  };
  // Each parse starts out as UTF-8, so the other two names come from the parse itself. Names are
  // compared exactly, case included.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    TRecordingParser parser;
    const IParsingContextPtr context =
        parser.Parse(test::ReadFile(std::string(VEQ_HTML_FIXTURES) + c.page), TEncoding::Utf8());
    EXPECT_EQ(context->GetPageEncoding().Name(), c.encoding);
  }
}

// An event gives the first and last byte of the start tag, then of the end tag, with 0-0 while
// there is none. In the first case "<scr" starts at 8, so the completed "<script>" is 8-15, "a" is
// 16 and "</script>" is 17-25.
TEST(HtmlChunkingTest, ATagCutByAChunkEndWaitsForTheNextChunk) {
  const struct {
    const char* name;
    std::string first;
    std::string second;
    std::vector<std::string> afterFirst;
    std::vector<std::string> afterSecond;
  } cases[] = {
      {"inside <scr",
       "<p>x</p><scr",
       "ipt>a</script>",
       {"start p 0-2 0-0 @UTF-8", "end p 0-2 4-7 @UTF-8"},
       {"start p 0-2 0-0 @UTF-8", "end p 0-2 4-7 @UTF-8", "start script 8-15 0-0 @UTF-8",
        "end script 8-15 17-25 @UTF-8"}},
      {"inside a quoted value", "<a href=\"x", "y\">", {}, {"start a 0-12 0-0 href=xy @UTF-8"}},
      {"inside a raw-text end tag",
       "<script>a</scr",
       "ipt>",
       {"start script 0-7 0-0 @UTF-8"},
       {"start script 0-7 0-0 @UTF-8", "end script 0-7 9-17 @UTF-8"}},
      {"inside a comment opener", "<!-", "- <p> --><i>", {}, {"start i 12-14 0-0 @UTF-8"}},
      {"right after <", "<", "b>", {}, {"start b 0-2 0-0 @UTF-8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingParser parser;
    auto context = TParsingContext::CreateStreaming(TEncoding::Utf8());
    context->Append(c.first);
    parser.ParseContent(context);
    EXPECT_EQ(parser.Events, c.afterFirst);
    // Tells an unfinished construct at the end of the chunk from a body that was read to its end.
    EXPECT_TRUE(context->HitEnd());
    context->Append(c.second);
    parser.ParseContent(context);
    // The list still includes what the first parse reported, so an element reported twice would
    // fail here.
    EXPECT_EQ(parser.Events, c.afterSecond);
  }
}

// Only more bytes or the end of the body can settle a cut tag. An empty chunk is neither, so the
// context goes on waiting.
TEST(HtmlChunkingTest, AnEmptyChunkChangesNothing) {
  TRecordingParser parser;
  auto context = TParsingContext::CreateStreaming(TEncoding::Utf8());
  context->Append("<p");
  parser.ParseContent(context);
  ASSERT_TRUE(context->HitEnd());
  context->Append("");
  EXPECT_TRUE(context->HitEnd());
  EXPECT_EQ(context->ContentLength(), 2);
  // Marks the body as complete, which clears the wait at once, before any parse. The parse after
  // it meets "<p" with nothing to follow and reports no element, as HTML drops a tag cut off by
  // the end of input.
  context->SetFinal();
  EXPECT_FALSE(context->HitEnd());
  parser.ParseContent(context);
  EXPECT_TRUE(parser.Events.empty());
  EXPECT_FALSE(context->HitEnd());
}

}  // namespace
}  // namespace veq
