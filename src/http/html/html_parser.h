#pragma once
// THtmlParser: a forgiving tokenizer over the raw bytes of a body that reports elements' starts
// and ends, with the byte positions of their tags, to a descendant through its hooks. It keeps a
// stack of open elements, closes elements implicitly when an outer end tag arrives, and builds
// no tree beyond parent links. The bytes are read as a browser's tokenizer reads them where that
// decides a tag boundary (see parsing_context.h): the text of `title` and `textarea` (RCDATA),
// of `style`, `xmp`, `iframe`, `noembed`, `noframes` and `noscript` (RAWTEXT, as with scripting
// on), of `script` (with its escaped states) and of `plaintext` holds no markup, whether or not
// the start tag ends in "/>". Inside `svg` and `math` the elements are SVG and MathML ones, as a
// browser's tree builder has them: there those names are plain elements and CDATA sections are
// read, up to an integration point of that namespace (MathML's mi, mo, mn, ms, mtext and
// annotation-xml with an HTML encoding; SVG's foreignObject, desc and title), where start tags
// are HTML again. A start tag that breaks out of foreign content (`font` only with a colour,
// face or size) closes the foreign elements first; an end tag read as HTML closes nothing under
// an integration point but the table's.
// Malformed markup is skipped, never an error.
//
// Only the elements of the names a descendant reports (every name unless it narrows them) are
// made as objects and reported, with their attributes; their open ancestors are made too, as
// parents without attributes. Every other tag is read in place and leaves nothing behind.
//
// The open elements are bounded: a start tag deeper than kMaxOpenElements opens nothing and is
// passed over as text, with the end tag that closes it, unless it holds raw text (a script, say),
// which still opens and is reported, so rules reach it at any depth. Void elements are reported
// at any depth too.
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
  // Deeper than any page a browser lays out (which flattens beyond 512).
  static constexpr std::int32_t kMaxOpenElements = 1024;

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
  // The text of an element (a title, a script...) is being read: no tag can start here.
  bool ReadingText() const noexcept { return textState_ != TTextState::Data; }

 private:
  // Handles the tag just scanned.
  void OnTag(const std::shared_ptr<TParsingContext>& context);
  // Closes the open SVG and MathML elements a breaking-out HTML start tag leaves.
  void LeaveForeignContent(TParsingContext& context);
  // The element of the tag in LastScan, its open ancestors made first.
  IHtmlElementPtr MakeElement(const std::shared_ptr<TParsingContext>& context);
  // Pops the open element on top, ended at [endStart, endEnd] (0 when it has no end tag).
  void PopElement(TParsingContext& context, std::int32_t endStart, std::int32_t endEnd);
  void Close(TParsingContext& context, const TTagScan& endTag);
  // Closes the innermost p, with what it holds, where a block start tag closes it: in button
  // scope.
  void CloseParagraph(TParsingContext& context);
  // Pops the open elements down to the one at `index`, which the end tag closes.
  void CloseThrough(TParsingContext& context, std::int32_t index, const TTagScan& endTag);

  TTextState textState_ = TTextState::Data;
  std::string textEndName_;    // the element whose text is being read
  std::int32_t unopened_ = 0;  // start tags past the bound whose end tags are still to come
  THtmlNameSet reported_ = THtmlNameSet::Every();
};

}  // namespace veq
