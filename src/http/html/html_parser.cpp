#include "http/html/html_parser.h"

#include "http/html/html_element.h"

namespace veq {
namespace {

// Start tags that never open an element.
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

bool IsRawText(THtmlTag tag) {
  return tag == THtmlTag::Script || tag == THtmlTag::Style || tag == THtmlTag::Noscript;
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
  rawTagName_.clear();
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
  if (!rawTagName_.empty() && !SeekRawTextEnd(context)) return;
  while (c.SkipTo('<')) {
    const std::int32_t mark = c.CurrentIndex() - 1;
    if (!c.ScanTag(reported_)) {
      if (!c.HitEnd()) continue;
      c.Rewind(mark);  // the "<" is read again with the next chunk
      return;
    }
    if (!OnTag(context)) return;
  }
}

bool THtmlParser::OnTag(const std::shared_ptr<TParsingContext>& context) {
  TParsingContext& c = *context;
  const TTagScan& scan = c.LastScan();
  const bool voidElement =
      scan.TagType == TTagType::Void || (scan.TagType == TTagType::StartTag && IsVoid(scan.Tag));
  if (voidElement) {
    if (c.StackCount() > 0) c.PeekElement().LastChildEnd = scan.EndIdx;
    if (!scan.Reported || !ReportsTag(scan)) return true;
    const IHtmlElementPtr element = MakeElement(context);
    DoElementStart(element, c);
    DoElementEnd(element, c);
    return true;
  }
  if (scan.TagType == TTagType::EndTag) {
    if (!IsRawText(scan.Tag)) Close(c, scan);
    return true;
  }
  IHtmlElementPtr element = scan.Reported && ReportsTag(scan) ? MakeElement(context) : nullptr;
  TOpenElement& open = c.PushElement();
  if (element) {
    open.Element = std::move(element);
    DoElementStart(open.Element, c);
  }
  if (!IsRawText(open.Tag)) return true;
  rawTagName_ = open.Name;
  return SeekRawTextEnd(context);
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

bool THtmlParser::SeekRawTextEnd(const std::shared_ptr<TParsingContext>& context) {
  TParsingContext& c = *context;
  for (;;) {
    if (!c.SkipTo('<')) {
      // A complete body without the end tag leaves the element open.
      if (!c.HitEnd()) rawTagName_.clear();
      return false;
    }
    const std::int32_t mark = c.CurrentIndex() - 1;
    if (!c.MatchAheadAsciiCI(1, "/") || !c.MatchAheadAsciiCI(2, rawTagName_)) {
      if (c.HitEnd()) {
        c.Rewind(mark);
        return false;
      }
      continue;
    }
    if (c.ScanTag(reported_) && c.LastScan().Name == rawTagName_) {
      rawTagName_.clear();
      Close(c, c.LastScan());
      return true;
    }
    if (c.HitEnd()) {
      c.Rewind(mark);
      return false;
    }
  }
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
