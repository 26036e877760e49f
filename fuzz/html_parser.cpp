// Feeds random bytes to the HTML parser once whole and once in chunks whose sizes the input
// chooses, and aborts when the two parses disagree on any element event (name, kind, positions,
// parent, attributes, content, page encoding) or on the page encoding they end with.
//
// Input: byte 0 picks how many chunk sizes follow (1 to 4), each following byte is one size
// (1 to 256 bytes, used in turn); the rest is the body.

#include "http/html/html_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/html/parsing_context.h"

namespace {

using veq::IHtmlElement;
using veq::IHtmlElementPtr;
using veq::TEncoding;
using veq::THtmlParser;
using veq::TParsingContext;

std::string Describe(const IHtmlElement& element, const TParsingContext& context) {
  std::string text = element.GetName();
  for (const std::int32_t position : {element.GetStartTagStartIdx(), element.GetStartTagEndIdx(),
                                      element.GetEndTagStartIdx(), element.GetEndTagEndIdx()}) {
    text += " " + std::to_string(position);
  }
  text += element.GetHasContent() ? " open" : " void";
  if (const IHtmlElementPtr parent = element.GetParent()) text += " <" + parent->GetName();
  for (const auto& attribute : element.GetAttributes()) {
    text += " " + attribute->Name() + "=" + attribute->Value();
  }
  return text + " @" + context.GetPageEncoding().Name();
}

class TEventParser : public THtmlParser {
 public:
  std::vector<std::string> Events;

  std::shared_ptr<TParsingContext> ParseInChunks(std::string_view body,
                                                 const std::vector<std::size_t>& sizes) {
    auto context = TParsingContext::CreateStreaming(TEncoding::Utf8());
    std::size_t turn = 0;
    for (std::size_t at = 0; at < body.size();) {
      const std::size_t size = sizes[turn++ % sizes.size()];
      context->Append(body.substr(at, size));
      ParseContent(context);
      at += size;
    }
    context->SetFinal();
    ParseContent(context);
    return context;
  }

 protected:
  void DoElementStart(const IHtmlElementPtr& element, TParsingContext& context) override {
    Events.push_back("start " + Describe(*element, context));
  }
  void DoElementEnd(const IHtmlElementPtr& element, TParsingContext& context) override {
    Events.push_back("end " + Describe(*element, context) + " [" + element->Content() + "]");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = data[0] % 4 + 1;
  if (size < 1 + count) return 0;
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < count; ++i) sizes.push_back(std::size_t{data[1 + i]} + 1);
  const std::string_view body(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);

  TEventParser whole;
  const auto wholeContext = whole.Parse(std::string(body), TEncoding::Utf8());
  TEventParser chunked;
  const auto chunkedContext = chunked.ParseInChunks(body, sizes);

  if (whole.Events != chunked.Events) std::abort();
  if (!(wholeContext->GetPageEncoding() == chunkedContext->GetPageEncoding())) std::abort();
  if (chunkedContext->GetContent() != body) std::abort();
  return 0;
}
