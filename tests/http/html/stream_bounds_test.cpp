// What a streamed page edit holds: markup that never ends costs no more than the editor's bound,
// every byte still comes back, and a page whose insertion point lies past the bound still gets
// the page scripts, where a script of the page would first run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cosmetic/cosmetic_rule.h"
#include "http/html/html_editor.h"
#include "http/html/html_filter.h"
#include "http/html/stream_html_editor.h"
#include "http/transactions/filter_context.h"
#include "tests/http/html/fake_html_filter_host.h"

namespace veq {
namespace {

constexpr std::size_t kPiece = 16 * 1024;
constexpr std::string_view kScriptTag = "<script src=\"//";

class StreamBounds : public ::testing::Test {
 protected:
  std::shared_ptr<THtmlFilter> MakeFilter() {
    host_.manager = false;
    TCosmeticRuleList rules{std::make_shared<const TCosmeticRule>("$$.banner", -1, -1)};
    return std::make_shared<THtmlFilter>(
        host_, "", rules, std::make_shared<TFilterContext>(),
        THtmlPageInfo{"page.example", "page.example", "https://page.example/", "page.example",
                      "browser", NF_NO_USER, true},
        "N0nceN0nceN0nce0");
  }

  // Streams `head` and then `repeated` until `size` bytes in pieces, then `tail`; the largest
  // hold after any piece, and the whole output.
  struct TRun {
    std::int64_t maxHeld = 0;
    std::string output;
    bool bypassed = false;
  };
  TRun Stream(const std::shared_ptr<THtmlFilter>& filter, const std::string& head,
              std::string_view repeated, std::size_t size, const std::string& tail) {
    TRun run;
    TStreamHtmlEditor editor(filter, nullptr, {});
    std::string piece = head;
    std::string body = head;
    const auto feed = [&](const std::string& bytes) {
      bool bypass = false;
      std::string edited;
      editor.ProcessChunk(bytes, bypass, edited);
      run.bypassed = run.bypassed || bypass;
      run.output += edited;
      run.maxHeld = std::max<std::int64_t>(run.maxHeld, editor.HeldLength());
    };
    while (body.size() < size) {
      while (piece.size() < kPiece) piece += repeated;
      body += piece;
      feed(piece);
      piece.clear();
    }
    std::string last;
    editor.Finish(tail, last);
    run.output += last;
    return run;
  }

  test::FakeHtmlFilterHost host_;
};

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The output with the injected script tags taken out.
std::string WithoutScripts(std::string output) {
  for (std::size_t at = output.find(kScriptTag); at != std::string::npos;
       at = output.find(kScriptTag)) {
    const std::size_t end = output.find("</script>", at);
    output.erase(at, end + 9 - at);
  }
  return output;
}

TEST_F(StreamBounds, MarkupThatNeverEndsHoldsNoMoreThanTheBound) {
  const std::string page = "<!DOCTYPE html><html><head><title>t</title></head><body>";
  const struct {
    const char* name;
    std::string head;
    std::string_view repeated;
    const char* before;  // what the page scripts go in front of
  } cases[] = {
      {"a comment", page + "<!--", "a>", "</head>"},
      {"a bogus comment", page + "<!x", "a-", "</head>"},
      {"a removed element", page + "<div class=\"banner\">", "text ", "</head>"},
      {"an attribute value", page + "<div title=\"", "x>", "</head>"},
      {"a start tag", page + "<div ", "a b=c ", "</head>"},
      {"a tag name", page + "<div", "v", "</head>"},
      // Nothing of the page comes after the head's open element: the scripts go before it.
      {"a style in the head", "<!DOCTYPE html><html><head><style>", "a{}", "<style>"},
      {"a title", "<!DOCTYPE html><html><head><title>", "t<", "<title>"},
      {"a script", page + "<script>", "<!--<script>a", "</head>"},
  };
  const std::size_t size = 3 * THtmlEditor::kHoldBound;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun run = Stream(MakeFilter(), c.head, c.repeated, size, "");
    EXPECT_FALSE(run.bypassed);
    EXPECT_LE(run.maxHeld, THtmlEditor::kHoldBound + static_cast<std::int64_t>(kPiece));
    EXPECT_EQ(Count(run.output, kScriptTag), 1u);
    const std::size_t inserted = run.output.find(kScriptTag);
    EXPECT_EQ(run.output.find("</script>", inserted) + 9, run.output.find(c.before, inserted));
    const std::string bytes = WithoutScripts(run.output);
    EXPECT_GE(bytes.size(), size);
    EXPECT_TRUE(bytes.starts_with(c.head));
  }
}

TEST_F(StreamBounds, ACommentAcrossPiecesGoesOnWithoutHoldingItsStart) {
  const std::string head = "<!DOCTYPE html><html><head></head><body><!--";
  const TRun run = Stream(MakeFilter(), head, "a>-->-!>", 64 * kPiece, "--><p>after</p>");
  // Held is only the few bytes a closer may still need, never the comment from its start.
  EXPECT_LE(run.maxHeld, static_cast<std::int64_t>(kPiece));
  EXPECT_TRUE(run.output.ends_with("--><p>after</p>"));
}

TEST_F(StreamBounds, ABodyPastTheOldThirtyMebibytesIsStillEdited) {
  const TRun run = Stream(MakeFilter(), "<!DOCTYPE html><html><head></head><body>", "<p>x</p>",
                          31 * 1024 * 1024, "<div class=\"banner\">ad</div></body></html>");
  EXPECT_FALSE(run.bypassed);
  EXPECT_EQ(Count(run.output, kScriptTag), 1u);
  EXPECT_TRUE(run.output.ends_with("</body></html>"));
  EXPECT_EQ(run.output.find("class=\"banner\""), std::string::npos) << "removed past 30 MiB";
}

TEST_F(StreamBounds, ThePageScriptsGoWhereTheHeadEndsOrBeforeMarkupPastTheBound) {
  const std::string head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">";
  const struct {
    const char* name;
    std::string open;
    std::string_view repeated;
  } cases[] = {
      // Text and a div are not the head's: the head ends after its last child, before them.
      {"text in the head", "", "text "},
      {"a removed element in the head", "<div class=\"banner\">", "x"},
      // A tag that runs past the bound may be one that runs a script when it ends.
      {"a long meta", "<meta content=\"", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tail = "\"></head><body><script src=\"/late.js\"></script></body></html>";
    const TRun run =
        Stream(MakeFilter(), head + c.open, c.repeated, 3 * THtmlEditor::kHoldBound, tail);
    EXPECT_EQ(Count(run.output, kScriptTag), 1u) << "inserted once, before the late script";
    const std::size_t inserted = run.output.find(kScriptTag);
    EXPECT_EQ(inserted, head.size()) << "after the charset, before what the head cannot hold";
    EXPECT_LT(inserted, run.output.find("/late.js"));
    EXPECT_EQ(WithoutScripts(run.output).substr(0, head.size() + c.open.size()), head + c.open);
    EXPECT_TRUE(WithoutScripts(run.output).ends_with(tail));
  }
}

}  // namespace
}  // namespace veq
