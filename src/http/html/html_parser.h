#pragma once
// THtmlParser: a forgiving tokenizer over the raw bytes of a body that reports elements' starts
// and ends, with the byte positions of their tags, to a descendant through its hooks. It keeps a
// stack of open elements, closes elements implicitly when an outer end tag arrives, reads
// `script`, `style` and `noscript` as raw text and builds no tree beyond parent links. Malformed
// markup is skipped, never an error.
//
// Only the elements of the names a descendant reports (every name unless it narrows them) are
// made as objects and reported, with their attributes; their open ancestors are made too, as
// parents without attributes. Every other tag is read in place and leaves nothing behind.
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
  // A reported element was opened, or read whole (a void element).
  virtual void DoElementStart(const IHtmlElementPtr& element, TParsingContext& context);
  // A made element ended. Runs with the element off the stack of open elements and its parent,
  // if any, on top.
  virtual void DoElementEnd(const IHtmlElementPtr& element, TParsingContext& context);
  // Any element a start tag opened ended, made or not, after DoElementEnd: its first byte and
  // the last byte of its end (0 when it ended without an end tag or children). Same stack.
  virtual void DoElementClosed(std::int32_t startIdx, std::int32_t endIdx,
                               TParsingContext& context);

  // Of a start or void tag of a reported name, read with its attributes: whether to report its
  // element after all.
  virtual bool ReportsTag(const TTagScan& scan);

  // The names to report from now on.
  void ReportOnly(THtmlNameSet names) { reported_ = std::move(names); }

  // One pass over the bytes the context holds that have not been parsed yet.
  void ParseContent(const std::shared_ptr<TParsingContext>& context);

 private:
  // Handles the tag just scanned; false when the parse must stop for more bytes.
  bool OnTag(const std::shared_ptr<TParsingContext>& context);
  // Seeks the end tag of the open raw-text element; false when the bytes ran out first.
  bool SeekRawTextEnd(const std::shared_ptr<TParsingContext>& context);
  // The element of the tag in LastScan, its open ancestors made first.
  IHtmlElementPtr MakeElement(const std::shared_ptr<TParsingContext>& context);
  // Pops the open element on top, ended at [endStart, endEnd] (0 when it has no end tag).
  void PopElement(TParsingContext& context, std::int32_t endStart, std::int32_t endEnd);
  void Close(TParsingContext& context, const TTagScan& endTag);

  std::string rawTagName_;  // the raw-text element whose end tag is being sought
  THtmlNameSet reported_ = THtmlNameSet::Every();
};

}  // namespace veq
