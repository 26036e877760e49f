#pragma once
// THtmlParser: a forgiving tokenizer over the raw bytes of a body that reports every element's
// start and end, with the byte positions of its tags, to a descendant through four hooks. It
// keeps a stack of open elements, closes elements implicitly when an outer end tag arrives,
// reads `script`, `style` and `noscript` as raw text and builds no tree beyond parent and
// last-child links. Malformed markup is skipped, never an error.
//
// Parse runs a whole body; a streaming descendant appends each chunk to its own context and runs
// ParseContent once per chunk: a tag or raw-text end tag cut by a chunk's end is reported only
// when the next chunk completes it. One parser serves one parse at a time.

#include <memory>
#include <string>
#include <string_view>

#include "http/html/html_types.h"
#include "http/html/parsing_context.h"

namespace veq {

class THtmlParser : public IHtmlParser {
 public:
  IParsingContextPtr Parse(std::string stream, TEncoding encoding) override;

 protected:
  virtual void DoBeginParse(TParsingContext& context);
  virtual void DoEndParse(TParsingContext& context);
  virtual void DoElementStart(const IHtmlElementPtr& element, TParsingContext& context);
  // Runs with the element off the stack of open elements and its parent, if any, on top.
  virtual void DoElementEnd(const IHtmlElementPtr& element, TParsingContext& context);

  // One pass over the bytes the context holds that have not been parsed yet.
  void ParseContent(const std::shared_ptr<TParsingContext>& context);

 private:
  // Handles the tag just scanned; false when the parse must stop for more bytes.
  bool OnTag(const std::shared_ptr<TParsingContext>& context);
  // Seeks the end tag of the open raw-text element; false when the bytes ran out first.
  bool SeekRawTextEnd(const std::shared_ptr<TParsingContext>& context);
  IHtmlElementPtr AddElement(const std::shared_ptr<TParsingContext>& context);
  void Close(TParsingContext& context, const TTagScan& endTag);

  std::string rawTagName_;  // the raw-text element whose end tag is being sought
};

}  // namespace veq
