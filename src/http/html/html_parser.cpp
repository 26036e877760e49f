#include "http/html/html_parser.h"

#include <array>

#include "http/html/html_element.h"

namespace veq {
namespace {

// Start tags that never open an element.
constexpr std::array<std::string_view, 12> kVoidNames = {
    "br", "base", "col", "link", "param", "meta", "frame", "hr", "img", "input", "embed", "?xml"};

bool IsVoidName(std::string_view name) {
  for (const std::string_view voidName : kVoidNames) {
    if (name == voidName) return true;
  }
  return false;
}

bool IsRawTextName(std::string_view name) {
  return name == "script" || name == "style" || name == "noscript";
}

}  // namespace

void THtmlParser::DoBeginParse(TParsingContext&) {}
void THtmlParser::DoEndParse(TParsingContext&) {}
void THtmlParser::DoElementStart(const IHtmlElementPtr&, TParsingContext&) {}
void THtmlParser::DoElementEnd(const IHtmlElementPtr&, TParsingContext&) {}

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
    if (!c.ScanTag()) {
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
  const bool voidElement = scan.TagType == TTagType::Void ||
                           (scan.TagType == TTagType::StartTag && IsVoidName(scan.Name));
  if (voidElement) {
    const IHtmlElementPtr element = AddElement(context);
    DoElementStart(element, c);
    DoElementEnd(element, c);
    return true;
  }
  if (scan.TagType == TTagType::EndTag) {
    if (!IsRawTextName(scan.Name)) Close(c, scan);
    return true;
  }
  c.PushElement(AddElement(context));
  // The stack's own pointer: no hook opens or closes elements, and a reference count is dear at
  // one element per tag.
  const IHtmlElementPtr& element = c.PeekElement();
  DoElementStart(element, c);
  if (!IsRawTextName(element->GetName())) return true;
  rawTagName_ = element->GetName();
  return SeekRawTextEnd(context);
}

IHtmlElementPtr THtmlParser::AddElement(const std::shared_ptr<TParsingContext>& context) {
  auto element = std::make_shared<THtmlElement>(context, context->LastScan());
  if (context->StackCount() > 0) {
    const IHtmlElementPtr& parent = context->PeekElement();
    parent->SetLastChild(element);
    element->SetParent(parent);
  }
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
    if (c.ScanTag() && c.LastScan().Name == rawTagName_) {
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

void THtmlParser::Close(TParsingContext& context, const TTagScan& endTag) {
  if (context.StackCount() == 0) return;
  const std::string& name = endTag.Name;
  if (context.PeekElement()->GetName() != name && !context.StackContainsName(name)) return;
  // Elements left open inside end where their last child ended, or stay at 0 without children.
  while (context.PeekElement()->GetName() != name) {
    const IHtmlElementPtr element = context.PopElement();
    if (const IHtmlElementPtr child = element->GetLastChild()) {
      const std::int32_t end =
          child->GetEndTagEndIdx() > 0 ? child->GetEndTagEndIdx() : child->GetStartTagEndIdx();
      element->SetEndTagStartIdx(end);
      element->SetEndTagEndIdx(end);
    }
    element->SetHasContent(true);
    DoElementEnd(element, context);
  }
  const IHtmlElementPtr element = context.PopElement();
  element->SetEndTagStartIdx(endTag.StartIdx);
  element->SetEndTagEndIdx(endTag.EndIdx);
  element->SetHasContent(true);
  DoElementEnd(element, context);
}

}  // namespace veq
