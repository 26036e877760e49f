// The HTML editor applies removals and injections as it copies a body, whole or streamed, and
// its stream wrapper falls back to passing the body through without losing a byte.

#include "http/html/html_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cosmetic/cosmetic_rule.h"
#include "http/csp/csp_nonce.h"
#include "http/html/html_filter.h"
#include "http/html/stream_html_editor.h"
#include "http/transactions/filter_context.h"
#include "tests/http/html/fake_html_filter_host.h"
#include "tests/support/file_io.h"
#include "tests/support/recording_log.h"

namespace veq {
namespace {

using TInjectionAt = std::function<std::optional<TContentInjection>(const IHtmlElementPtr&)>;
using TRemovalAt = std::function<std::optional<TContentRange>(const IHtmlElementPtr&)>;

// A content editor whose answers the test scripts; it holds no element back.
class ScriptedEditor final : public IContentEditor, public IStreamContentEditor {
 public:
  std::optional<TContentInjection> GetEndInjection(const IHtmlElementPtr& element) override {
    return onEnd ? onEnd(element) : std::nullopt;
  }
  std::optional<TContentRange> GetRemoval(const IHtmlElementPtr& element) override {
    return onRemoval ? onRemoval(element) : std::nullopt;
  }
  std::optional<TContentInjection> GetStartInjection(const IHtmlElementPtr& element) override {
    return onStart ? onStart(element) : std::nullopt;
  }
  bool IsModified() const override { return true; }
  bool HoldElement(const IHtmlElement&) override { return false; }

  TInjectionAt onStart;
  TInjectionAt onEnd;
  TRemovalAt onRemoval;
};

std::string EditWhole(const std::string& body, IContentEditor& editor) {
  std::string output;
  THtmlEditor(body, output, TEncoding::Utf8(), editor).StartEdit();
  return output;
}

// The outputs of each Feed of the chunks, then of Finish. Each chunk comes in a buffer of its
// own that is overwritten and freed once fed, as a transaction reuses its buffers: the editor
// reads chunks in place and must have kept what it still needs of them.
std::vector<std::string> EditStreamed(const std::vector<std::string>& chunks,
                                      IContentEditor& editor) {
  const std::unique_ptr<THtmlEditor> streaming =
      THtmlEditor::CreateStreaming(TEncoding::Utf8(), editor);
  std::vector<std::string> outputs;
  for (const std::string& chunk : chunks) {
    std::vector<char> buffer(chunk.begin(), chunk.end());
    outputs.push_back(streaming->Feed(std::string_view(buffer.data(), buffer.size())));
    std::fill(buffer.begin(), buffer.end(), '<');
  }
  outputs.push_back(streaming->Finish(""));
  return outputs;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += part;
  return text;
}

TEST(HtmlEditorTest, EditsOfAWholeBody) {
  const std::string body = "<html><head><meta a=\"1\"><title>t</title></head><p>x</p></html>";
  const struct {
    const char* name;
    std::function<void(ScriptedEditor&)> script;
    const char* expected;
  } cases[] = {
      {"no edits", [](ScriptedEditor&) {},
       "<html><head><meta a=\"1\"><title>t</title></head>"
       "<p>x</p></html>"},
      {"a replacement at the last byte of a removal",
       [](ScriptedEditor& e) {
         e.onRemoval = [](const IHtmlElementPtr& el) -> std::optional<TContentRange> {
           if (el->GetName() != "meta") return std::nullopt;
           return TContentRange(el->GetStartTagStartIdx(), el->GetEndIdx());
         };
         e.onEnd = [](const IHtmlElementPtr& el) -> std::optional<TContentInjection> {
           if (el->GetName() != "meta") return std::nullopt;
           return TContentInjection(el->GetStartTagEndIdx(), "<meta b>");
         };
       },
       "<html><head><meta b><title>t</title></head><p>x</p></html>"},
      {"two injections at one index, in the order they came",
       [](ScriptedEditor& e) {
         e.onStart = [](const IHtmlElementPtr& el) -> std::optional<TContentInjection> {
           if (el->GetName() != "p") return std::nullopt;
           return TContentInjection(el->GetStartTagStartIdx(), "[1]");
         };
         e.onEnd = [](const IHtmlElementPtr& el) -> std::optional<TContentInjection> {
           if (el->GetName() != "p") return std::nullopt;
           return TContentInjection(el->GetStartTagStartIdx(), "[2]");
         };
       },
       "<html><head><meta a=\"1\"><title>t</title></head>[1][2]<p>x</p></html>"},
      {"an injection inside a removed range takes its place",
       [](ScriptedEditor& e) {
         e.onRemoval = [](const IHtmlElementPtr& el) -> std::optional<TContentRange> {
           if (el->GetName() != "head") return std::nullopt;
           return TContentRange(el->GetStartTagStartIdx(), el->GetEndIdx());
         };
         e.onEnd = [](const IHtmlElementPtr& el) -> std::optional<TContentInjection> {
           if (el->GetName() != "title") return std::nullopt;
           return TContentInjection(el->GetStartTagStartIdx(), "<i>");
         };
       },
       "<html><i><p>x</p></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEditor editor;
    c.script(editor);
    EXPECT_EQ(EditWhole(body, editor), c.expected);
  }
}

TEST(HtmlEditorTest, HundredsOfPendingEditsKeepTheirOrder) {
  // Each paragraph gets an injection in front of it, written soon, and one in front of
  // "</body>", pending to the end: the written ones pile up ahead of the pending ones.
  std::string body = "<html><body>";
  std::string expected = body;
  std::string tail;
  for (int i = 0; i < 300; ++i) {
    const std::string paragraph = "<p>" + std::to_string(i) + "</p>";
    body += paragraph;
    expected += "<a" + std::to_string(i) + ">" + paragraph;
    tail += "<z" + std::to_string(i) + ">";
  }
  const auto bodyEnd = static_cast<std::int32_t>(body.size());
  body += "</body></html>";
  expected += tail + "</body></html>";
  int starts = 0;
  int ends = 0;
  ScriptedEditor editor;
  editor.onStart = [&starts](const IHtmlElementPtr& el) -> std::optional<TContentInjection> {
    if (el->GetName() != "p") return std::nullopt;
    return TContentInjection(el->GetStartTagStartIdx(), "<a" + std::to_string(starts++) + ">");
  };
  editor.onEnd = [&ends, bodyEnd](const IHtmlElementPtr& el) -> std::optional<TContentInjection> {
    if (el->GetName() != "p") return std::nullopt;
    return TContentInjection(bodyEnd, "<z" + std::to_string(ends++) + ">");
  };
  EXPECT_EQ(EditWhole(body, editor), expected);
  starts = ends = 0;
  EXPECT_EQ(Joined(EditStreamed({body.substr(0, 1000), body.substr(1000)}, editor)), expected);
}

TEST(HtmlEditorTest, AnOpenHeadIsHeldUntilItEnds) {
  ScriptedEditor editor;
  const std::string before = "<!DOCTYPE html><html>";
  const std::vector<std::string> chunks = {before + "<head><title>t</title><style>a{}",
                                           "</style></head><body><p>x</p>", "</body></html>"};
  const std::vector<std::string> outputs = EditStreamed(chunks, editor);
  EXPECT_EQ(outputs[0], before);
  EXPECT_EQ(outputs[1], "<head><title>t</title><style>a{}</style></head><body><p>x</p>");
  EXPECT_EQ(Joined(outputs), Joined(chunks));
}

TEST(HtmlEditorTest, HeadChildrenFromByte2048AreWrittenAtOnce) {
  ScriptedEditor editor;
  const std::string start = "<html><head><style>";
  const std::string padding(2100 - start.size(), 'a');
  const std::string late = "<script>late()</script>";
  // The style starts before byte 2048 and stays held until the head ends; the script after it
  // starts later and goes out as soon as it ends, with everything before it.
  const std::vector<std::string> chunks = {start + padding, "</style>" + late + "<meta x>",
                                           "</head><body></body></html>"};
  const std::vector<std::string> outputs = EditStreamed(chunks, editor);
  EXPECT_EQ(outputs[0], "<html>");
  EXPECT_EQ(outputs[1], "<head><style>" + padding + "</style>" + late);
  EXPECT_EQ(Joined(outputs), Joined(chunks));
}

TEST(HtmlEditorTest, WithoutAStreamEditorEveryOpenElementIsHeld) {
  struct PlainEditor final : IContentEditor {
    std::optional<TContentInjection> GetEndInjection(const IHtmlElementPtr&) override {
      return std::nullopt;
    }
    std::optional<TContentRange> GetRemoval(const IHtmlElementPtr&) override {
      return std::nullopt;
    }
    std::optional<TContentInjection> GetStartInjection(const IHtmlElementPtr&) override {
      return std::nullopt;
    }
    bool IsModified() const override { return false; }
  } editor;
  const std::vector<std::string> outputs = EditStreamed({"a<div><b>x", "</b>y</div>z"}, editor);
  EXPECT_EQ(outputs[0], "a");
  EXPECT_EQ(outputs[1], "<div><b>x</b>y</div>z");
}

// The page filter over a page, with a CSP meta, a blocked script and image and a late head.
class FilteredPages : public ::testing::Test {
 protected:
  THtmlFilter MakeFilter(const std::vector<std::string>& htmlRules = {},
                         std::string referrerPolicy = "", bool navigation = true) {
    TCosmeticRuleList rules;
    for (const std::string& line : htmlRules) {
      rules.push_back(std::make_shared<const TCosmeticRule>(line, -1, -1));
    }
    THtmlPageInfo page{"www.page.example", "page.example", "https://www.page.example/a/b.html",
                       "www.page.example", "browser",      true};
    page.IsNavigation = navigation;  // a page load's: the manager goes in
    return THtmlFilter(host_, std::move(referrerPolicy), rules, context_, std::move(page),
                       "N0nceN0nceN0nce0");
  }

  test::FakeHtmlFilterHost host_;
  IFilterContextPtr context_ = std::make_shared<TFilterContext>();
};

TEST_F(FilteredPages, StreamedInAnyChunkSizeGivesTheWholeBodyEdit) {
  const std::string synthetic =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><title>x</title>"
      "<meta http-equiv=\"content-security-policy\" content=\"script-src 'self'\">"
      "<script src=\"/ads/a.js\"></script><script>inline()</script></head>"
      "<body><img src=\"ads/b.png\"><p>text</p><script src=\"js/ok.js\"></script></body></html>";
  // A CSP meta rewritten before a charset declaration: streamed, it is written out before the
  // declaration is read, so its text keeps the encoding it was read in.
  const std::string lateCharset =
      "<html><div><meta http-equiv=\"content-security-policy\" content=\"script-src \x98\">"
      "<meta charset=\"windows-1252\"></div><head><title>t</title></head></html>";
  std::vector<std::pair<std::string, std::string>> pages = {{"synthetic", synthetic},
                                                            {"late charset", lateCharset}};
  for (const char* fixture : {"article.html", "cyrillic_1251.html", "broken.html"}) {
    pages.emplace_back(fixture, test::ReadFile(std::string(VEQ_HTML_FIXTURES) + fixture));
  }
  for (const auto& [name, body] : pages) {
    SCOPED_TRACE(name);
    THtmlFilter whole = MakeFilter();
    const std::string expected = EditWhole(body, whole);
    ASSERT_TRUE(whole.IsModified()) << "the insertion point is reached";
    ASSERT_NE(expected, body);
    for (const std::size_t size : {1, 2, 7, 64, 4096}) {
      SCOPED_TRACE("chunks of " + std::to_string(size));
      std::vector<std::string> chunks;
      for (std::size_t at = 0; at < body.size(); at += size)
        chunks.push_back(body.substr(at, size));
      THtmlFilter streamed = MakeFilter();
      EXPECT_EQ(Joined(EditStreamed(chunks, streamed)), expected);
    }
  }
}

// Pages whose last byte is a "<" that opens nothing, loaded and fetched: whole and streamed alike,
// and scripts that wait for a place where they run go in right after the tag that makes one.
TEST_F(FilteredPages, APageEndingInALoneLessThanIsEditedAlikeWholeAndStreamed) {
  for (const bool navigation : {true, false}) {
    for (const std::string body : {"<html><svg><link><b><", "<html><body><p>x<", "<html><b><"}) {
      SCOPED_TRACE(body + (navigation ? " loaded" : " fetched"));
      THtmlFilter whole = MakeFilter({}, "", navigation);
      const std::string expected = EditWhole(body, whole);
      if (!navigation && body.starts_with("<html><svg>")) {
        EXPECT_TRUE(expected.starts_with(body.substr(0, body.size() - 1) + "<script "))
            << "after the b that leaves the svg, before the text";
      }
      for (const std::size_t size : {std::size_t{1}, body.size()}) {
        SCOPED_TRACE("chunks of " + std::to_string(size));
        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < body.size(); at += size) {
          chunks.push_back(body.substr(at, size));
        }
        THtmlFilter streamed = MakeFilter({}, "", navigation);
        EXPECT_EQ(Joined(EditStreamed(chunks, streamed)), expected);
      }
    }
  }
}

// A long page: a head held open across chunks, removals by HTML rules and blocked sources, an
// element removed for content that comes many chunks after its start, and the script tags
// injected; the streamed editor drops what it wrote and must still give the whole-body edit.
TEST_F(FilteredPages, ALongPageStreamedInAnyChunkingGivesTheWholeBodyEdit) {
  const std::vector<std::string> rules = {"$$.banner",
                                          "$$div[tag-content=\"sponsored\"][max-length=\"100000\"]",
                                          "$$script[tag-content=\"track\"]"};
  std::string paragraphs;
  for (int i = 0; i < 1500; ++i) {
    paragraphs += "<p class=\"p\">paragraph " + std::to_string(i) + " of the page</p>\n";
  }
  // The removed element's content stays within what a streamed edit holds.
  const std::string inside = paragraphs.substr(0, THtmlEditor::kHoldBound / 2);
  const std::string body =
      "<!DOCTYPE html>\n<html><head><title>t</title>"
      "<meta http-equiv=\"content-security-policy\" content=\"script-src 'self'\">"
      "<style>" +
      std::string(5000, 'a') + "</style><script src=\"/ads/a.js\"></script></head><body>" +
      paragraphs + "<div class=\"banner\">ad</div><div id=\"long\">" + inside +
      "sponsored</div><script>track(1)</script><img src=\"ads/b.png\"><div>kept</div>" +
      paragraphs + "</body></html>";
  THtmlFilter whole = MakeFilter(rules);
  const std::string expected = EditWhole(body, whole);
  EXPECT_NE(expected.find("veq.js"), std::string::npos);
  for (const char* removed : {"class=\"banner\"", "sponsored", "track(1)", "/ads/", "ads/b.png"}) {
    EXPECT_EQ(expected.find(removed), std::string::npos) << removed;
  }
  EXPECT_NE(expected.find("<div>kept</div>"), std::string::npos);
  for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{32768}, body.size()}) {
    SCOPED_TRACE("chunks of " + std::to_string(size));
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < body.size(); at += size) chunks.push_back(body.substr(at, size));
    THtmlFilter streamed = MakeFilter(rules);
    EXPECT_EQ(Joined(EditStreamed(chunks, streamed)), expected);
  }
}

// A page of random markup: nesting closed out of order, stray and missing end tags, raw text,
// comments, metas the filter rewrites, sources it blocks and elements its rules match. The same
// seed gives the same page on every platform (raw engine output, no distributions).
std::string GeneratedPage(std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto pick = [&random](std::size_t count) { return random() % count; };
  static const char* const kPieces[] = {
      "<div>",
      "<div class=\"ad box\">",
      "</div>",
      "<p>",
      "</p>",
      "<p class=\"banner\">",
      "<span id=x>",
      "</span>",
      "<ul><li>promo one<li>two</ul>",
      "<table><tr><td>promo</td>",
      "</tr></table>",
      "<b>",
      "</b>",
      "<i>x</i>",
      "<i class=c>y</i>",
      "<b id=x>",
      "<br>",
      "<img src=\"/ads/p.png\">",
      "<img src=\"pixel.gif\" alt=''>",
      "<script src=\"/ads/s.js\"></script>",
      "<script>track(a<b)</script>",
      "<script src=\"ok.js\"></script>",
      "<style>a<b{}</style>",
      "<noscript><img src=\"n.gif\"></noscript>",
      "<!-- <p> -->",
      "<![CDATA[<b>]]>",
      "<meta http-equiv=\"Content-Security-Policy\" content=\"img-src *\">",
      "<meta name=\"referrer\" content=\"origin\">",
      "<meta name=trusted-types content=a>",
      "<meta charset=\"windows-1252\">",
      "<title>t<b></title>",
      "<head>",
      "</head>",
      "<body>",
      "</body>",
      "<link rel=x href=y>",
      "<a href='q>r'>link</a>",
      "text & more ",
      "a < b ",
      "caf\xC3\xA9 ",
      "\x93quoted\x94 ",
      "<x a=b=c d==e>",
      "<foo/>",
      "</nothing>",
      "<",
      "\n"};
  std::string page = seed % 2 == 0 ? "<!DOCTYPE html>\n<html lang=\"en\">" : "<html>";
  for (int i = 0; i < 600; ++i) page += kPieces[pick(std::size(kPieces))];
  return page;
}

// Every fixture page and a few generated ones, edited by the page filter under three sets of
// rules, give the outputs kept beside the fixtures, whole and streamed in any chunking.
TEST_F(FilteredPages, EditsGiveTheKeptOutputsWholeAndStreamed) {
  const struct {
    const char* name;
    std::vector<std::string> rules;
    const char* referrerPolicy;
  } configurations[] = {
      {"page", {}, "no-referrer"},
      {"named",
       {"$$div[class=\"ad\"][max-length=\"800\"]", "$$script[tag-content=\"track\"]",
        "$$ul > li[tag-content=\"promo\"]", "$$div[class=\"box\"] > p", "$$img[src*=\"pixel\"]"},
       ""},
      {"selected",
       {"$$div[class=\"ad\"]", "$$span[id=\"x\"]", "$$td[tag-content=\"promo\"]", "$$i[class]",
        "$$b[id=\"x\"][max-length=\"5\"]"},
       ""},
      {"any",
       {"$$.banner",
        "$$td[tag-content=\"promo\"][parent-elements=\"table\"]"
        "[parent-search-level=\"2\"]"},
       ""},
  };
  std::vector<std::pair<std::string, std::string>> pages;
  for (const char* fixture :
       {"article.html", "cyrillic_1251.html", "broken.html", "binary_bytes.html"}) {
    pages.emplace_back(fixture, test::ReadFile(std::string(VEQ_HTML_FIXTURES) + fixture));
  }
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    pages.emplace_back("generated-" + std::to_string(seed) + ".html", GeneratedPage(seed));
  }
  for (const auto& [page, body] : pages) {
    for (const auto& configuration : configurations) {
      const std::string kept =
          std::string(VEQ_HTML_FIXTURES) + "edited/" + configuration.name + "-" + page;
      SCOPED_TRACE(kept);
      THtmlFilter whole = MakeFilter(configuration.rules, configuration.referrerPolicy);
      const std::string expected = test::ReadFile(kept);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(EditWhole(body, whole), expected);
      for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{32768}}) {
        SCOPED_TRACE("chunks of " + std::to_string(size));
        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < body.size(); at += size) {
          chunks.push_back(body.substr(at, size));
        }
        THtmlFilter streamed = MakeFilter(configuration.rules, configuration.referrerPolicy);
        EXPECT_EQ(Joined(EditStreamed(chunks, streamed)), expected);
      }
    }
  }
}

TEST(StreamHtmlEditorTest, AThrowingEditorPassesTheRestThroughWithoutLosingAByte) {
  ScriptedEditor editor;
  editor.onStart = [](const IHtmlElementPtr& el) -> std::optional<TContentInjection> {
    if (el->GetName() == "p") throw std::runtime_error("broken editor");
    return std::nullopt;
  };
  auto log = std::make_shared<test::RecordingLog>();
  int completions = 0;
  TStreamHtmlEditor stream(std::shared_ptr<IContentEditor>(&editor, [](IContentEditor*) {}), log,
                           [&] { ++completions; });
  const std::vector<std::string> chunks = {"<html><head><title>t</title>", "</head><body><di",
                                           "v>a</div><p>b</p><i>c</i>", "</body></html>"};
  std::string delivered;
  std::size_t next = 0;
  for (; next < chunks.size(); ++next) {
    bool bypass = false;
    std::string edited;
    stream.ProcessChunk(chunks[next], bypass, edited);
    delivered += edited;
    if (bypass) break;
  }
  ASSERT_EQ(next, 2u) << "the chunk with the <p> ends the edit";
  for (++next; next < chunks.size(); ++next) delivered += chunks[next];  // as the adapter does
  EXPECT_EQ(delivered, Joined(chunks));
  EXPECT_EQ(log->Lines(), std::vector<std::string>{"Streamed html edit failed: broken editor"});
  EXPECT_EQ(completions, 1);
}

TEST(HtmlEditorTest, StreamedOpenElementsKeepNoMoreAttributesThanTheBound) {
  ScriptedEditor editor;
  int asked = 0;
  editor.onStart = [&](const IHtmlElementPtr&) -> std::optional<TContentInjection> {
    ++asked;
    return std::nullopt;
  };
  const std::string value(THtmlEditor::kHoldBound / 3 - 64, 'v');
  std::vector<std::string> chunks;
  for (int i = 0; i < 5; ++i) chunks.push_back("<div title=\"" + value + "\">");
  chunks.push_back("</div></div></div></div></div><div title=\"" + value + "\">");
  const std::string body = Joined(chunks);
  EXPECT_EQ(Joined(EditStreamed(chunks, editor)), body);
  // Three open divs hold nearly the bound in values: the next two are not asked about, and once
  // they all end, the last is again.
  EXPECT_EQ(asked, 4);
  asked = 0;
  EXPECT_EQ(EditWhole(body, editor), body);
  EXPECT_EQ(asked, 6) << "a whole body is bounded by its own size";
}

TEST(StreamHtmlEditorTest, FinishCompletesOnce) {
  ScriptedEditor editor;
  int completions = 0;
  TStreamHtmlEditor stream(std::shared_ptr<IContentEditor>(&editor, [](IContentEditor*) {}),
                           nullptr, [&] { ++completions; });
  bool bypass = false;
  std::string first;
  std::string last;
  stream.ProcessChunk("<html><body>a", bypass, first);
  stream.Finish("b</body></html>", last);
  EXPECT_EQ(first + last, "<html><body>ab</body></html>");
  EXPECT_EQ(completions, 1);
}

}  // namespace
}  // namespace veq
