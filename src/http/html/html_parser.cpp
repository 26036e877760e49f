#include "http/html/html_parser.h"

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

// HTML start tags that end foreign content.
bool BreaksOut(const std::string& name) {
  static const THtmlNameSet names = [] {
    THtmlNameSet set;
    for (const std::string_view breaking :
         {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
          "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
          "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
          "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
          "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"}) {
      set.Add(breaking);
    }
    return set;
  }();
  return names.Contains(name);
}

// SVG and MathML elements whose content is read as HTML.
bool IsIntegrationPoint(const std::string& name) {
  static const THtmlNameSet names = [] {
    THtmlNameSet set;
    for (const std::string_view point :
         {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext"}) {
      set.Add(point);
    }
    return set;
  }();
  return names.Contains(name);
}

}  // namespace

void THtmlParser::DoBeginParse(TParsingContext&) {}
void THtmlParser::DoEndParse(TParsingContext&) {}
void THtmlParser::DoElementStart(const IHtmlElementPtr&, TParsingContext&) {}
void THtmlParser::DoElementEnd(const IHtmlElementPtr&, TParsingContext&) {}
void THtmlParser::DoElementClosed(std::int32_t, std::int32_t, TParsingContext&) {}
bool THtmlParser::ReportsTag(const TTagScan&) { return true; }

IParsingContextPtr THtmlParser::Parse(std::string stream, TEncoding encoding) {
  auto context = std::make_shared<TParsingContext>(std::move(stream), std::move(encoding));
  textState_ = TTextState::Data;
  textEndName_.clear();
  unopened_ = 0;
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
    if (textState_ != TTextState::Data) {
      if (!c.SeekTextEnd(textState_, textEndName_, reported_)) return;
      textState_ = TTextState::Data;
      Close(c, c.LastScan());
      continue;
    }
    if (!c.SkipTo('<')) return;
    const std::int32_t mark = c.CurrentIndex() - 1;
    const bool cdata = c.StackCount() > 0 && c.PeekElement().Foreign;
    switch (c.ScanMarkup(reported_, cdata)) {
      case TMarkup::Tag:
        OnTag(context);
        break;
      case TMarkup::More:
        c.Rewind(mark);  // the "<" is read again with the next chunk
        return;
      default:
        break;
    }
  }
}

void THtmlParser::OnTag(const std::shared_ptr<TParsingContext>& context) {
  TParsingContext& c = *context;
  const TTagScan& scan = c.LastScan();
  if (scan.TagType == TTagType::EndTag) {
    if (unopened_ > 0) {
      --unopened_;
    } else {
      Close(c, scan);
    }
    return;
  }
  bool foreign = c.StackCount() > 0 && c.PeekElement().ForeignContent;
  if (foreign && BreaksOut(scan.Name)) {
    LeaveForeignContent(c);
    foreign = false;
  }
  const TTextState text = foreign ? TTextState::Data : TextStateOf(scan.Tag);
  // A browser ignores "/>" on an HTML start tag: "<title/>" still opens its text.
  const bool voidElement = text == TTextState::Data &&
                           (scan.TagType == TTagType::Void || (!foreign && IsVoid(scan.Tag)));
  if (voidElement) {
    if (c.StackCount() > 0) c.PeekElement().LastChildEnd = scan.EndIdx;
    if (!scan.Reported || !ReportsTag(scan)) return;
    const IHtmlElementPtr element = MakeElement(context);
    DoElementStart(element, c);
    DoElementEnd(element, c);
    return;
  }
  if (c.StackCount() >= kMaxOpenElements && text == TTextState::Data) {
    ++unopened_;
    return;
  }
  IHtmlElementPtr element = scan.Reported && ReportsTag(scan) ? MakeElement(context) : nullptr;
  TOpenElement& open = c.PushElement();
  open.Foreign = foreign || open.Tag == THtmlTag::Svg || open.Tag == THtmlTag::Math;
  open.ForeignContent = open.Foreign && !(foreign && IsIntegrationPoint(open.Name));
  if (element) {
    open.Element = std::move(element);
    DoElementStart(open.Element, c);
  }
  if (text != TTextState::Data) {
    textState_ = text;
    textEndName_ = open.Name;
  }
}

void THtmlParser::LeaveForeignContent(TParsingContext& context) {
  while (context.StackCount() > 0 && context.PeekElement().ForeignContent) {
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
  if (c.StackCount() > 0) element->SetParent(c.PeekElement().Element);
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
  if (context.StackCount() > 0) {
    context.PeekElement().LastChildEnd = endEnd > 0 ? endEnd : startTagEnd;
  }
  DoElementClosed(start, endEnd, context);
}

void THtmlParser::Close(TParsingContext& context, const TTagScan& endTag) {
  if (context.StackCount() == 0) return;
  if (!context.PeekElement().Named(endTag) && !context.StackHolds(endTag)) return;
  // Elements left open inside end where their last child ended, or stay at 0 without children.
  while (!context.PeekElement().Named(endTag)) {
    const std::int32_t end = context.PeekElement().LastChildEnd;
    PopElement(context, end, end);
  }
  PopElement(context, endTag.StartIdx, endTag.EndIdx);
}

}  // namespace veq
