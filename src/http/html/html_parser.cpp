#include "http/html/html_parser.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "http/html/html_element.h"

namespace veq {
namespace {

// Start tags that never open an HTML element.
bool IsVoid(THtmlTag tag) {
  switch (tag) {
    case THtmlTag::Br:
    case THtmlTag::Base:
    case THtmlTag::Col:
    case THtmlTag::Link:
    case THtmlTag::Param:
    case THtmlTag::Meta:
    case THtmlTag::Frame:
    case THtmlTag::Hr:
    case THtmlTag::Img:
    case THtmlTag::Input:
    case THtmlTag::Embed:
    case THtmlTag::Xml:
      return true;
    default:
      return false;
  }
}

// How a browser reads the text of an HTML element of that name.
TTextState TextStateOf(THtmlTag tag) {
  switch (tag) {
    case THtmlTag::Title:
    case THtmlTag::Textarea:
      return TTextState::RcData;
    case THtmlTag::Style:
    case THtmlTag::Xmp:
    case THtmlTag::Iframe:
    case THtmlTag::Noembed:
    case THtmlTag::Noframes:
    case THtmlTag::Noscript:
      return TTextState::RawText;
    case THtmlTag::Script:
      return TTextState::ScriptData;
    case THtmlTag::Plaintext:
      return TTextState::PlainText;
    default:
      return TTextState::Data;
  }
}

// The first value of the start tag's attribute of that (lower-case) name, or null.
const std::string* AttributeOf(const TTagScan& scan, std::string_view name) {
  for (std::int32_t i = 0; i < scan.AttrCount; ++i) {
    if (scan.AttrNames[static_cast<std::size_t>(i)] == name) {
      return &scan.AttrValues[static_cast<std::size_t>(i)];
    }
  }
  return nullptr;
}

// Start tags that end foreign content: these names, and `font` that sets a colour, face or size.
bool BreaksOut(const TTagScan& scan) {
  static const THtmlNameSet names = {
      "b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
      "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
      "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
      "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
      "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"};
  if (scan.Tag == THtmlTag::Font) {
    return AttributeOf(scan, "color") != nullptr || AttributeOf(scan, "face") != nullptr ||
           AttributeOf(scan, "size") != nullptr;
  }
  return names.Contains(scan.Name);
}

// The character of the reference at text[at] ("&"), and where it ends, as a browser decodes an
// attribute value: numeric references, and the named ones that spell ASCII punctuation a media
// type holds. Nothing for any other.
std::optional<std::pair<char32_t, std::size_t>> ValueReference(std::string_view text,
                                                               std::size_t at) {
  for (const auto& [name, value] : {std::pair<std::string_view, char32_t>{"&sol;", U'/'},
                                    std::pair<std::string_view, char32_t>{"&plus;", U'+'}}) {
    if (text.substr(at, name.size()) == name) return std::pair{value, at + name.size()};
  }
  if (text.substr(at, 2) != "&#") return std::nullopt;
  std::size_t i = at + 2;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const std::size_t digits = i;
  std::uint32_t code = 0;
  for (; i < text.size() && (hex ? HexDigitValue(text[i]) >= 0 : text[i] >= '0' && text[i] <= '9');
       ++i) {
    code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + HexDigitValue(text[i]), 0x110000);
  }
  if (i == digits) return std::nullopt;
  if (i < text.size() && text[i] == ';') ++i;
  return std::pair{static_cast<char32_t>(code), i};
}

// Whether an attribute value reads, references decoded, as `expected` (lower case), ASCII
// letters folded.
bool ValueReadsAs(std::string_view value, std::string_view expected) {
  std::size_t matched = 0;
  for (std::size_t i = 0; i < value.size();) {
    char32_t c = static_cast<unsigned char>(value[i]);
    std::size_t next = i + 1;
    if (c == '&') {
      if (const auto reference = ValueReference(value, i)) std::tie(c, next) = *reference;
    }
    if (matched >= expected.size() || c >= 0x80 ||
        AsciiLower(static_cast<char>(c)) != expected[matched]) {
      return false;
    }
    ++matched;
    i = next;
  }
  return matched == expected.size();
}

// What a start tag read as HTML makes of an element, in the namespace it lands in: an
// integration point or not.
TIntegrationPoint IntegrationOf(TNamespace ns, const TTagScan& scan) {
  if (ns == TNamespace::MathMl) {
    static const THtmlNameSet mathText = {"mi", "mo", "mn", "ms", "mtext"};
    if (mathText.Contains(scan.Name)) return TIntegrationPoint::MathMlText;
    if (scan.Tag != THtmlTag::AnnotationXml) return TIntegrationPoint::None;
    const std::string* encoding = AttributeOf(scan, "encoding");
    return encoding != nullptr && (ValueReadsAs(*encoding, "text/html") ||
                                   ValueReadsAs(*encoding, "application/xhtml+xml"))
               ? TIntegrationPoint::Html
               : TIntegrationPoint::None;
  }
  if (ns == TNamespace::Svg) {
    static const THtmlNameSet svgPoints = {"foreignobject", "desc", "title"};
    if (svgPoints.Contains(scan.Name)) return TIntegrationPoint::Html;
  }
  return TIntegrationPoint::None;
}

// Whether a start tag whose current node is `current` is read as HTML, not as foreign content.
bool ReadsAsHtml(const TOpenElement& current, const TTagScan& scan) {
  switch (current.Integration) {
    case TIntegrationPoint::Html:
      return true;
    case TIntegrationPoint::MathMlText:
      return scan.Name != "mglyph" && scan.Name != "malignmark";
    case TIntegrationPoint::None:
      // An svg inside annotation-xml is an SVG element, not a MathML one.
      return !current.Foreign() ||
             (current.Tag == THtmlTag::AnnotationXml && scan.Tag == THtmlTag::Svg);
  }
  return true;
}

// HTML start tags that close an open p (in button scope) first.
bool ClosesParagraph(const TTagScan& scan) {
  static const THtmlNameSet names = {
      "address", "article", "aside",     "blockquote", "center",     "details", "dialog",
      "dir",     "div",     "dl",        "fieldset",   "figcaption", "figure",  "footer",
      "header",  "hgroup",  "main",      "menu",       "nav",        "ol",      "p",
      "search",  "section", "summary",   "ul",         "h1",         "h2",      "h3",
      "h4",      "h5",      "h6",        "pre",        "listing",    "form",    "li",
      "dd",      "dt",      "plaintext", "table",      "hr",         "xmp"};
  return names.Contains(scan.Name);
}

// HTML elements that bound the button scope a p is looked for in (integration points do too).
bool BoundsScope(TNamespace ns, const TTagScan& scan) {
  static const THtmlNameSet names = {"applet", "caption", "html",   "table",    "td",
                                     "th",     "marquee", "object", "template", "button"};
  if (ns == TNamespace::MathMl) return scan.Tag == THtmlTag::AnnotationXml;
  return ns == TNamespace::Html && names.Contains(scan.Name);
}

// Start tags a browser's head holds; any other ends it. A doctype or an XML declaration in the
// head is dropped, and a second head or html tag merged into the first.
bool IsHeadContent(const TTagScan& scan) {
  switch (scan.Tag) {
    case THtmlTag::Base:
    case THtmlTag::Link:
    case THtmlTag::Meta:
    case THtmlTag::Title:
    case THtmlTag::Noscript:
    case THtmlTag::Noframes:
    case THtmlTag::Style:
    case THtmlTag::Script:
    case THtmlTag::Template:
    case THtmlTag::Head:
    case THtmlTag::Html:
    case THtmlTag::Doctype:
    case THtmlTag::Xml:
      return true;
    default:
      return scan.Name == "basefont" || scan.Name == "bgsound";
  }
}

bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
}

// End tags that close their element from inside an integration point (table scope knows none).
bool ClosesAcrossIntegrationPoints(const std::string& name) {
  static const THtmlNameSet names = {"caption", "table", "tbody", "td", "template",
                                     "tfoot",   "th",    "thead", "tr"};
  return names.Contains(name);
}

}  // namespace

void THtmlParser::DoBeginParse(TParsingContext&) {}
void THtmlParser::DoEndParse(TParsingContext&) {}
void THtmlParser::DoElementStart(const IHtmlElementPtr&, TParsingContext&) {}
void THtmlParser::DoElementEnd(const IHtmlElementPtr&, TParsingContext&) {}
void THtmlParser::DoElementClosed(std::int32_t, std::int32_t, TParsingContext&) {}
void THtmlParser::DoContentStart(std::int32_t, std::string_view, TParsingContext&) {}
void THtmlParser::DoTagRead(TParsingContext&) {}
bool THtmlParser::ReportsTag(const TTagScan&) { return true; }

IParsingContextPtr THtmlParser::Parse(std::string stream, TEncoding encoding) {
  auto context = std::make_shared<TParsingContext>(std::move(stream), std::move(encoding));
  textState_ = TTextState::Data;
  textEndName_.clear();
  contentStarted_ = false;
  scriptsRunBeforeTag_ = true;
  scriptPoint_ = -1;
  bomBytes_ = 0;
  ClearUnopened();
  DoBeginParse(*context);
  try {
    ParseContent(context);
  } catch (...) {
    DoEndParse(*context);
    throw;
  }
  DoEndParse(*context);
  return context;
}

void THtmlParser::ParseContent(const std::shared_ptr<TParsingContext>& context) {
  TParsingContext& c = *context;
  for (;;) {
    if (c.PendingMarkup()) {
      const TMarkup markup = c.ResumeMarkup();
      if (markup == TMarkup::More) return;
      if (markup != TMarkup::Tag) continue;
      scriptsRunBeforeTag_ = RunsScriptsHere(c);
      if (textState_ == TTextState::Data) {
        OnTag(context);
      } else {  // the end tag of the text
        textState_ = TTextState::Data;
        Close(c, c.LastScan());
      }
      DoTagRead(c);
      continue;
    }
    if (textState_ != TTextState::Data) {
      if (!c.SeekTextEnd(textState_, textEndName_, reported_)) return;
      scriptsRunBeforeTag_ = false;
      textState_ = TTextState::Data;
      Close(c, c.LastScan());
      DoTagRead(c);
      continue;
    }
    // Before the text and the scan, which open and close nothing a script's place depends on:
    // the text may end the head, which holds no template or foreign content.
    const bool scriptsRun = RunsScriptsHere(c);
    const std::int32_t textFrom = c.CurrentIndex() + 1;
    bool found = false;
    if (!contentStarted_) {
      found = SkipLeadingText(c);
    } else if (HeadIsCurrent(c)) {
      found = SkipHeadText(c);
    } else {
      found = c.SkipTo('<');
    }
    if (!found) {
      // Without more to come (no end hit), text after the last markup ends in a point where a
      // script would run; right after markup the body's end cut, it would be read into it.
      if (scriptsRun && !c.HitEnd() && textFrom < c.ContentLength()) scriptPoint_ = textFrom;
      return;
    }
    if (scriptsRun) scriptPoint_ = c.CurrentIndex();
    const std::int32_t mark = c.CurrentIndex() - 1;
    const bool cdata = !c.StackEmpty() && c.PeekElement().Foreign();
    switch (c.ScanMarkup(reported_, cdata)) {
      case TMarkup::Tag:
        scriptsRunBeforeTag_ = scriptsRun;
        if (!contentStarted_) {
          const TTagScan& scan = c.LastScan();
          if (scan.TagType != TTagType::EndTag && scan.Tag != THtmlTag::Doctype &&
              scan.Tag != THtmlTag::Xml && scan.Tag != THtmlTag::Html) {
            contentStarted_ = true;
            DoContentStart(scan.StartIdx, scan.Name, c);
          }
        }
        OnTag(context);
        DoTagRead(c);
        break;
      case TMarkup::Text:
        // A "<" that opens no markup is the text's first byte, and text ends the head.
        if (!contentStarted_) {
          NoteLeadingText(c, mark + 1, mark + 2);
        } else if (HeadIsCurrent(c)) {
          EndHead(c);
        }
        break;
      case TMarkup::More:
        // The "<" is read again with the next chunk, unless the markup goes on where it stopped.
        if (!c.PendingMarkup()) c.Rewind(mark);
        return;
      default:
        break;
    }
  }
}

void THtmlParser::OnTag(const std::shared_ptr<TParsingContext>& context) {
  TParsingContext& c = *context;
  const TTagScan& scan = c.LastScan();
  if (HeadIsCurrent(c) &&
      (scan.TagType == TTagType::EndTag
           ? scan.Tag == THtmlTag::Body || scan.Tag == THtmlTag::Html || scan.Tag == THtmlTag::Br
           : !IsHeadContent(scan))) {
    EndHead(c);
  }
  // A browser drops these in its head, so they open nothing there that text could not end; a
  // doctype or html tag is still reported, as void, for what it says of where the page began.
  const bool droppedInHead = HeadIsCurrent(c) && scan.TagType != TTagType::EndTag;
  if (droppedInHead && scan.Tag == THtmlTag::Head) return;
  if (scan.TagType == TTagType::EndTag) {
    if (unopened_.empty()) {
      Close(c, scan);
      return;
    }
    if (CloseUnopened(scan)) return;
    const std::int32_t open = c.StackCount();
    Close(c, scan);
    // Those passed over lay inside whatever it closed.
    if (c.StackCount() < open) ClearUnopened();
    return;
  }
  bool html = c.StackEmpty() || ReadsAsHtml(c.PeekElement(), scan);
  if (!html && BreaksOut(scan)) {
    LeaveForeignContent(c);
    html = true;
  }
  TNamespace ns = TNamespace::Html;
  if (!html) {
    ns = c.PeekElement().Namespace;
  } else if (scan.Tag == THtmlTag::Svg) {
    ns = TNamespace::Svg;
  } else if (scan.Tag == THtmlTag::Math) {
    ns = TNamespace::MathMl;
  }
  // Inside an integration point, a foreign element's end tag closes it only where the HTML
  // elements in it are closed; a browser closes a p on its own before a block.
  const bool inPoint = !c.StackEmpty() && c.PeekElement().InnermostPoint >= 0;
  if (inPoint && ns == TNamespace::Html && ClosesParagraph(scan)) CloseParagraph(c);
  const TTextState text = ns == TNamespace::Html ? TextStateOf(scan.Tag) : TTextState::Data;
  // A browser ignores "/>" on an HTML start tag: "<title/>" still opens its text.
  const bool voidElement =
      text == TTextState::Data &&
      (scan.TagType == TTagType::Void || (ns == TNamespace::Html && IsVoid(scan.Tag)) ||
       (droppedInHead && (scan.Tag == THtmlTag::Doctype || scan.Tag == THtmlTag::Html)));
  if (voidElement) {
    if (!c.StackEmpty()) c.PeekElement().LastChildEnd = scan.EndIdx;
    if (!scan.Reported || !ReportsTag(scan)) return;
    const IHtmlElementPtr element = MakeElement(context);
    DoElementStart(element, c);
    DoElementEnd(element, c);
    return;
  }
  if (c.StackCount() >= kMaxOpenElements && text == TTextState::Data) {
    if (!unopened_.empty() && unopened_.back().Name == scan.Name) {
      ++unopened_.back().Count;
    } else if (unopened_.size() < kMaxOpenElements) {
      unopenedNames_.Push(scan.Name, static_cast<std::int32_t>(unopened_.size()));
      unopened_.push_back({scan.Name, 1});
    }
    return;
  }
  IHtmlElementPtr element = scan.Reported && ReportsTag(scan) ? MakeElement(context) : nullptr;
  TOpenElement& open = c.PushElement(ns, IntegrationOf(ns, scan), inPoint && BoundsScope(ns, scan));
  if (element) {
    open.Element = std::move(element);
    DoElementStart(open.Element, c);
  }
  if (text != TTextState::Data) {
    textState_ = text;
    textEndName_ = open.Name;
  }
}

void THtmlParser::EndHead(TParsingContext& context) {
  const std::int32_t end = context.PeekElement().LastChildEnd;
  PopElement(context, end, end);
}

bool THtmlParser::SkipHeadText(TParsingContext& context) {
  const std::int32_t from = context.CurrentIndex() + 1;
  const bool found = context.SkipTo('<');
  const std::int32_t to = found ? context.CurrentIndex() : context.ContentLength();
  const std::string_view content = context.GetContent();
  const std::int32_t start = context.GetContentStart();
  for (std::int32_t i = std::max(from, start); i < to; ++i) {
    if (!IsBlank(content[static_cast<std::size_t>(i - start)])) {
      EndHead(context);
      break;
    }
  }
  return found;
}

void THtmlParser::LeaveForeignContent(TParsingContext& context) {
  while (!context.StackEmpty() && context.PeekElement().Foreign() &&
         context.PeekElement().Integration == TIntegrationPoint::None) {
    const std::int32_t end = context.PeekElement().LastChildEnd;
    PopElement(context, end, end);
  }
}

IHtmlElementPtr THtmlParser::MakeElement(const std::shared_ptr<TParsingContext>& context) {
  TParsingContext& c = *context;
  auto element = std::make_shared<THtmlElement>(context, c.LastScan());
  // The open ancestors inside the innermost one already made, outermost first.
  std::int32_t made = c.StackCount() - 1;
  while (made >= 0 && !c.StackItem(made).Element) --made;
  for (std::int32_t i = made + 1; i < c.StackCount(); ++i) {
    TOpenElement& open = c.StackItem(i);
    open.Element = std::make_shared<THtmlElement>(context, open.Name, open.StartTagStartIdx,
                                                  open.StartTagEndIdx);
    if (i > 0) open.Element->SetParent(c.StackItem(i - 1).Element);
  }
  if (!c.StackEmpty()) element->SetParent(c.PeekElement().Element);
  return element;
}

void THtmlParser::PopElement(TParsingContext& context, std::int32_t endStart, std::int32_t endEnd) {
  TOpenElement& open = context.PeekElement();
  const IHtmlElementPtr element = std::move(open.Element);
  const std::int32_t start = open.StartTagStartIdx;
  const std::int32_t startTagEnd = open.StartTagEndIdx;
  context.PopElement();
  if (element) {
    element->SetEndTagStartIdx(endStart);
    element->SetEndTagEndIdx(endEnd);
    element->SetHasContent(true);
    DoElementEnd(element, context);
  }
  if (!context.StackEmpty()) {
    context.PeekElement().LastChildEnd = endEnd > 0 ? endEnd : startTagEnd;
  }
  DoElementClosed(start, endEnd, context);
}

void THtmlParser::Close(TParsingContext& context, const TTagScan& endTag) {
  if (context.StackEmpty()) return;
  // A browser's head holds no SVG or MathML: foreign content in it ended it, and its end tag
  // closes nothing.
  if (endTag.Tag == THtmlTag::Head &&
      (context.PeekElement().Foreign() || context.PeekElement().InnermostPoint >= 0)) {
    return;
  }
  if (context.PeekElement().Foreign()) {
    if (endTag.Tag == THtmlTag::Br || endTag.Name == "p") {
      LeaveForeignContent(context);
    } else {
      // In foreign content an end tag closes its element among the SVG and MathML elements on
      // top; past them, it is read as HTML.
      const std::int32_t named = context.InnermostNamed(endTag);
      if (named > context.PeekElement().InnermostHtml) return CloseThrough(context, named, endTag);
    }
  }
  if (context.StackEmpty()) return;
  // Read as HTML, an end tag closes no element under an integration point: it stops the search
  // as a scope's boundary does.
  const std::int32_t named = context.InnermostNamed(endTag);
  if (named < 0) return;
  if (named <= context.PeekElement().InnermostPoint &&
      !ClosesAcrossIntegrationPoints(endTag.Name)) {
    return;
  }
  // Nor one outside a template's content, but the template's own.
  if (named < context.PeekElement().InnermostTemplate) return;
  CloseThrough(context, named, endTag);
}

bool THtmlParser::InUnopenedTemplate() const { return unopenedNames_.Innermost("template") >= 0; }

bool THtmlParser::SkipLeadingText(TParsingContext& context) {
  const std::int32_t textFrom = context.CurrentIndex() + 1;
  const bool found = context.SkipTo('<');
  NoteLeadingText(context, textFrom, found ? context.CurrentIndex() : context.ContentLength());
  return found;
}

void THtmlParser::NoteLeadingText(TParsingContext& context, std::int32_t from, std::int32_t to) {
  const std::string_view content = context.GetContent();
  const std::int32_t start = context.GetContentStart();
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  for (std::int32_t i = std::max(from, start); i < to; ++i) {
    const auto at = static_cast<std::size_t>(i - start);
    const char byte = content[at];
    if (IsBlank(byte)) continue;
    // A byte-order mark opens the body, not its text.
    if (i == bomBytes_ && i < static_cast<std::int32_t>(kBom.size()) &&
        byte == kBom[static_cast<std::size_t>(i)]) {
      ++bomBytes_;
      continue;
    }
    contentStarted_ = true;
    // The bytes of a mark cut short are text.
    DoContentStart(bomBytes_ > 0 && bomBytes_ < static_cast<std::int32_t>(kBom.size()) ? 0 : i, {},
                   context);
    return;
  }
}

bool THtmlParser::CloseUnopened(const TTagScan& endTag) {
  const std::int32_t named = unopenedNames_.Innermost(endTag.Name);
  if (named < 0) return false;
  while (static_cast<std::int32_t>(unopened_.size()) > named + 1) {
    unopenedNames_.Pop(unopened_.back().Name);
    unopened_.pop_back();
  }
  if (--unopened_.back().Count == 0) {
    unopenedNames_.Pop(unopened_.back().Name);
    unopened_.pop_back();
  }
  return true;
}

void THtmlParser::ClearUnopened() {
  unopened_.clear();
  unopenedNames_.Clear();
}

void THtmlParser::CloseParagraph(TParsingContext& context) {
  const std::int32_t paragraph = context.InnermostNamed(THtmlTag::Other, "p");
  if (paragraph < 0 || paragraph <= context.PeekElement().InnermostScope) return;
  while (context.StackCount() > paragraph) {
    const std::int32_t end = context.PeekElement().LastChildEnd;
    PopElement(context, end, end);
  }
}

void THtmlParser::CloseThrough(TParsingContext& context, std::int32_t index,
                               const TTagScan& endTag) {
  // Elements left open inside end where their last child ended, or stay at 0 without children.
  while (context.StackCount() - 1 > index) {
    const std::int32_t end = context.PeekElement().LastChildEnd;
    PopElement(context, end, end);
  }
  PopElement(context, endTag.StartIdx, endTag.EndIdx);
}

}  // namespace veq
