// Pages through the page filter and the HTML editor, whole and streamed in chunks the input
// chooses: both give the same page. Where the script tags went in (and nothing was removed), the
// edited page parses with them as two whole script elements, once, after the start of the
// document (never before the doctype), before every script of the page, and inside head or body
// or right before the page element they were put in front of. Input: one byte of flags (bit 0:
// the manager too, bit 1: HTML filtering rules, bit 2: an allowlisted page), one that chooses the
// cuts, then the page.

#include "http/html/html_editor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cosmetic/cosmetic_rule.h"
#include "fuzz/fuzz_input.h"
#include "http/html/html_filter.h"
#include "http/transactions/filter_context.h"
#include "tests/http/html/fake_html_filter_host.h"

namespace {

using namespace veq;
using fuzz::Require;

constexpr const char* kNonce = "N0nceN0nceN0nce0";

struct TStarted {
  std::string name;
  std::string parent;         // empty at the top level
  bool inHeadOrBody = false;  // an ancestor is head or body
  std::int32_t start = 0;
  std::int32_t startTagEnd = 0;
  std::string nonce;
};

class TStartRecorder final : public THtmlParser {
 public:
  std::vector<TStarted> started;

 protected:
  void DoElementStart(const IHtmlElementPtr& element, TParsingContext&) override {
    const IHtmlElementPtr parent = element->GetParent();
    bool inHeadOrBody = false;
    for (IHtmlElementPtr above = parent; above && !inHeadOrBody; above = above->GetParent()) {
      inHeadOrBody = above->GetName() == "head" || above->GetName() == "body";
    }
    const std::string* nonce = element->GetAttributeValue("nonce");
    started.push_back({element->GetName(), parent ? parent->GetName() : std::string(), inHeadOrBody,
                       element->GetStartTagStartIdx(), element->GetStartTagEndIdx(),
                       nonce != nullptr ? *nonce : std::string()});
  }
};

struct TSetup {
  test::FakeHtmlFilterHost host;
  TCosmeticRuleList rules;
  IFilterContextPtr context = std::make_shared<TFilterContext>();

  std::unique_ptr<THtmlFilter> MakeFilter() {
    THtmlPageInfo page{"www.page.example",
                       "page.example",
                       "https://www.page.example/a/b.html",
                       "www.page.example",
                       "/usr/lib/chromium/chromium",
                       true};
    return std::make_unique<THtmlFilter>(host, "", rules, context, page, kNonce);
  }
};

std::string EditWhole(TSetup& setup, std::string_view page, bool& modified) {
  const auto filter = setup.MakeFilter();
  std::string output;
  THtmlEditor(std::string(page), output, TEncoding::Utf8(), *filter).StartEdit();
  modified = filter->IsModified();
  return output;
}

// The tags the filter writes, taken from a page where they go before </head>.
std::string ScriptTags(TSetup& setup) {
  bool modified = false;
  const std::string edited = EditWhole(setup, "<html><head></head></html>", modified);
  const std::size_t start = edited.find("<head>") + 6;
  return edited.substr(start, edited.find("</head>") - start);
}

void CheckPlacement(std::string_view edited, std::string_view tags) {
  const std::size_t at = edited.find(tags);
  Require(at != std::string_view::npos, "a modified page holds the tags");
  Require(edited.find(tags, at + 1) == std::string_view::npos, "the tags go in once");
  TStartRecorder parser;
  parser.Parse(std::string(edited), TEncoding::Utf8());
  const auto position = static_cast<std::int32_t>(at);
  std::int32_t documentStart = -1;
  const TStarted* injected = nullptr;
  const TStarted* previous = nullptr;
  const TStarted* next = nullptr;
  for (const TStarted& element : parser.started) {
    if (element.start < position) previous = &element;
    if (documentStart < 0 && element.parent.empty() &&
        (element.name == "doctype" || element.name == "html")) {
      documentStart = element.start;
    }
    if (element.start == position) injected = &element;
    if (next == nullptr && element.start >= position + static_cast<std::int32_t>(tags.size())) {
      next = &element;
    }
    if (element.name == "script" && element.parent != "title" && documentStart >= 0 &&
        element.start >= documentStart && element.start < position) {
      Require(false, "the tags go before every script of the page");
    }
  }
  Require(documentStart >= 0 && position > documentStart,
          "the tags go after the start of the document");
  Require(injected != nullptr && injected->name == "script" && injected->nonce == kNonce,
          "the tags parse as script elements of their own");
  // A head or body start tag closed by "/>" reads as void to the parser, but opens the element
  // to a browser.
  const bool inHeadOrBody =
      injected->inHeadOrBody || (previous != nullptr && previous->startTagEnd + 1 == position &&
                                 (previous->name == "head" || previous->name == "body"));
  const bool beforeItsElement =
      next != nullptr && next->parent == injected->parent &&
      (next->name == "script" || next->name == "link" || next->name == "noscript");
  Require(inHeadOrBody || beforeItsElement,
          "the tags go inside head or body, or right before the element that placed them");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  std::uint32_t cut = data[1] | 1u;
  const std::string_view page(reinterpret_cast<const char*>(data) + 2, size - 2);

  TSetup setup;
  setup.host.manager = (flags & 1) != 0;
  if ((flags & 2) != 0) {
    for (const char* rule : {"$$div[class=\"ad\"]", "$$p[tag-content=\"sponsored\"]"}) {
      setup.rules.push_back(std::make_shared<const TCosmeticRule>(rule, -1, -1));
    }
  }
  setup.context->SetIsWhitelisted((flags & 4) != 0);
  const std::string tags = ScriptTags(setup);

  bool modified = false;
  const std::string whole = EditWhole(setup, page, modified);

  const auto filter = setup.MakeFilter();
  const auto editor = THtmlEditor::CreateStreaming(TEncoding::Utf8(), *filter);
  std::string streamed;
  for (std::size_t at = 0; at < page.size();) {
    cut = cut * 1103515245u + 12345u;  // the next cut, from 1 to 512 bytes
    const std::size_t length = std::size_t{1} + (cut >> 16) % 512;
    streamed += editor->Feed(page.substr(at, length));
    at += length;
  }
  streamed += editor->Finish("");
  Require(streamed == whole, "a streamed page is edited as the whole page");
  Require(filter->IsModified() == modified, "streamed, the same insertion point");

  // Elements that HTML filtering rules or blocked sources take out may take the tags' place
  // with them: where the tags go is checked on pages where nothing is removed.
  const bool removes = (flags & 2) != 0 || page.find("/ads/") != std::string_view::npos;
  if (modified && !removes && !tags.empty() && page.find(tags) == std::string_view::npos) {
    CheckPlacement(whole, tags);
  }
  return 0;
}
