#pragma once
// A parser that writes down every element event with the element's name, kind, four positions,
// parent, attributes and the page encoding at that moment, over a whole body or a body fed in
// chunks, for tests that compare what the parser reports.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/html/html_parser.h"
#include "http/html/parsing_context.h"

namespace veq::test {

// "name s0-s1 e0-e1 [void] [<parent] [attr=value…] @encoding"
inline std::string DescribeElement(const IHtmlElement& element, const TParsingContext& context) {
  std::string text = element.GetName() + " " + std::to_string(element.GetStartTagStartIdx()) + "-" +
                     std::to_string(element.GetStartTagEndIdx()) + " " +
                     std::to_string(element.GetEndTagStartIdx()) + "-" +
                     std::to_string(element.GetEndTagEndIdx());
  if (!element.GetHasContent()) text += " void";
  if (const IHtmlElementPtr parent = element.GetParent()) text += " <" + parent->GetName();
  for (const IHtmlAttributePtr& attribute : element.GetAttributes()) {
    text += " " + attribute->Name() + "=" + attribute->Value();
  }
  return text + " @" + context.GetPageEncoding().Name();
}

class TRecordingParser : public THtmlParser {
 public:
  std::vector<std::string> Events;
  // Every element that ended, in order.
  std::vector<IHtmlElementPtr> Ended;
  // Where the content began, as "<at> <name>" ("<at> text" for text).
  std::vector<std::string> ContentStarts;

  // Feeds the body in chunks of `size` bytes, then marks it final; with `release`, releases
  // every byte before the cursor after each chunk.
  std::shared_ptr<TParsingContext> ParseInChunks(std::string_view body, std::size_t size,
                                                 TEncoding encoding = TEncoding::Utf8(),
                                                 bool release = false) {
    auto context = TParsingContext::CreateStreaming(std::move(encoding));
    for (std::size_t at = 0; at < body.size(); at += size) {
      context->Append(body.substr(at, size));
      ParseContent(context);
      if (release) context->Release(context->ContentLength());
    }
    context->SetFinal();
    ParseContent(context);
    return context;
  }
  using THtmlParser::ParseContent;
  using THtmlParser::ReportOnly;

 protected:
  void DoElementStart(const IHtmlElementPtr& element, TParsingContext& context) override {
    Events.push_back("start " + DescribeElement(*element, context));
  }
  void DoElementEnd(const IHtmlElementPtr& element, TParsingContext& context) override {
    Events.push_back("end " + DescribeElement(*element, context));
    Ended.push_back(element);
  }
  void DoContentStart(std::int32_t at, std::string_view name, TParsingContext&) override {
    ContentStarts.push_back(std::to_string(at) + " " + (name.empty() ? "text" : std::string(name)));
  }
};

}  // namespace veq::test
