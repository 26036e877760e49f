// Pages through the page filter and the HTML editor, whole and streamed in chunks the input
// chooses: both give the same page. Where the script tags went in (and nothing was removed), the
// edited page is read again by the reference tokenizer (the standard's states, switched after
// title, textarea, style, script and the other text elements as a browser does; not the parser
// that placed them): the tags read there as two whole script start tags, once, after the start
// of the document (never before the doctype), and before every script of the page, title and
// textarea included. Pages with SVG or MathML are left out of that check: the reference knows
// nothing of foreign content. Every page whose edit placed the tags is also read by a real tree
// builder (gumbo's): the tags' first script is an HTML element outside every template, where a
// browser runs it (pages with a noscript are left out: gumbo reads them with scripting off, as no
// browser does; so are pages where gumbo reads foreign content's end tags otherwise). Input:
// one byte of flags (bit 0: the manager too, bit 1: HTML filtering rules, bit 2: an allowlisted
// page), one that chooses the cuts, then the page.

#include "http/html/html_editor.h"

#include <gumbo.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cosmetic/cosmetic_rule.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/reference_html_tokenizer.h"
#include "http/html/html_filter.h"
#include "http/transactions/filter_context.h"
#include "tests/http/html/fake_html_filter_host.h"

namespace {

using namespace veq;
using fuzz::Require;
using fuzz::TReferenceState;
using fuzz::TReferenceToken;
using fuzz::TReferenceTokenizer;

constexpr const char* kNonce = "N0nceN0nceN0nce0";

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

// Whether the page holds any of the start tags, their names in any case.
std::string Lowered(std::string_view page) {
  std::string lower(page);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower;
}

bool HoldsTag(std::string_view page, std::initializer_list<std::string_view> tags) {
  const std::string lower = Lowered(page);
  for (const std::string_view tag : tags) {
    if (lower.find(tag) != std::string::npos) return true;
  }
  return false;
}

// gumbo (0.10) reads end tags inside SVG and MathML unlike a browser: it ends the foreign content
// at one that closes nothing ("<c><svg></t><title>" keeps the title in the svg in Chromium) and
// keeps it at "</p>". Pages with foreign content and an end tag of another name are left out of
// the tree check.
bool GumboMayMisreadForeignContent(std::string_view page) {
  if (!HoldsTag(page, {"<svg", "<math"})) return false;
  const std::string lower = Lowered(page);
  for (std::size_t at = lower.find("</"); at != std::string::npos; at = lower.find("</", at + 2)) {
    const std::string_view rest = std::string_view(lower).substr(at + 2);
    if (!rest.empty() && rest[0] >= 'a' && rest[0] <= 'z' && !rest.starts_with("svg") &&
        !rest.starts_with("math")) {
      return true;
    }
  }
  return false;
}

void CheckPlacement(std::string_view edited, std::string_view tags) {
  const std::size_t at = edited.find(tags);
  Require(at != std::string_view::npos, "a modified page holds the tags");
  Require(edited.find(tags, at + 1) == std::string_view::npos, "the tags go in once");
  const std::vector<TReferenceToken> tokens =
      TReferenceTokenizer::Read(edited, TReferenceState::Data, "", true);
  std::optional<std::size_t> documentStart;
  const TReferenceToken* injected = nullptr;
  for (const TReferenceToken& token : tokens) {
    const bool start = token.Kind == TReferenceToken::StartTag;
    if (!documentStart &&
        (token.Kind == TReferenceToken::Doctype || (start && token.Name == "html"))) {
      documentStart = token.Start;
    }
    if (token.Start == at) injected = &token;
    if (start && token.Name == "script" && documentStart && token.Start >= *documentStart &&
        token.Start < at) {
      Require(false, "the tags go before every script of the page");
    }
  }
  Require(documentStart && at > *documentStart, "the tags go after the start of the document");
  const auto nonce = [](const TReferenceToken& token) {
    for (const auto& [name, value] : token.Attributes) {
      if (name == "nonce") return value;
    }
    return std::string();
  };
  Require(injected != nullptr && injected->Kind == TReferenceToken::StartTag &&
              injected->Name == "script" && nonce(*injected) == kNonce,
          "the tags read as script elements of their own");
}

// Whether `node` or one under it is the tags' script, an HTML element outside every template.
bool RunsTheTags(const GumboNode* node, bool inTemplate) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE &&
      node->type != GUMBO_NODE_DOCUMENT) {
    return false;
  }
  const GumboVector& children =
      node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
  if (node->type != GUMBO_NODE_DOCUMENT) {
    const GumboElement& element = node->v.element;
    inTemplate = inTemplate || node->type == GUMBO_NODE_TEMPLATE;
    const GumboAttribute* src = gumbo_get_attribute(&element.attributes, "src");
    if (element.tag == GUMBO_TAG_SCRIPT && src != nullptr &&
        std::string_view(src->value).find("/veq.js?") != std::string_view::npos) {
      return !inTemplate && element.tag_namespace == GUMBO_NAMESPACE_HTML;
    }
  }
  for (unsigned int i = 0; i < children.length; ++i) {
    if (RunsTheTags(static_cast<const GumboNode*>(children.data[i]), inTemplate)) return true;
  }
  return false;
}

void CheckTreePlacement(std::string_view edited) {
  GumboOutput* output =
      gumbo_parse_with_options(&kGumboDefaultOptions, edited.data(), edited.size());
  const bool runs = RunsTheTags(output->document, false);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  Require(runs, "a tree builder runs the tags' script");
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
  if (modified && !removes && !tags.empty() && page.find(tags) == std::string_view::npos &&
      !HoldsTag(page, {"<svg", "<math"})) {
    CheckPlacement(whole, tags);
  }
  if (modified && !tags.empty() && whole.find(tags) != std::string::npos &&
      page.find("/veq.js?") == std::string_view::npos && !HoldsTag(page, {"<noscript"}) &&
      !GumboMayMisreadForeignContent(page)) {
    CheckTreePlacement(whole);
  }
  return 0;
}
