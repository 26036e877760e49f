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
// an integration point but the table's, nor anything outside a template but the template, and
// the head's end tag closes nothing inside foreign content (which a browser's head never holds).
// The head ends where a browser's tree builder ends it: at its end tag, or, while it is the
// current element, at the first start tag that is not head content, the first text that is not
// blank, or an end tag of body, html or br; it then ends after its last child.
// Malformed markup is skipped, never an error.
//
// Only the elements of the names a descendant reports (every name unless it narrows them) are
// made as objects and reported, with their attributes; their open ancestors are made too, as
// parents without attributes. Every other tag is read in place and leaves nothing behind.
//
// The open elements are bounded: a start tag deeper than kMaxOpenElements opens nothing and is
// passed over as text, with the end tag that closes it, unless it holds raw text (a script, say),
// which still opens and is reported, so rules reach it at any depth. Void elements are reported
// at any depth too. Past kMaxOpenElements runs of such tags (each of one name nested in itself),
// a start tag of another name is passed over alone.
//
// The page's content begins, as a browser's tree builder has it, at its first text that is not
// blank or a start tag other than a doctype or `html` (where the builder makes the html element's
// first child): reported once, before anything of that tag, whatever came before (a BOM,
// blanks, comments, a doctype, `<html>`, end tags).
//
// Parse runs a whole body; a streaming descendant appends each chunk to its own context and runs
// ParseContent once per chunk: a tag or raw-text end tag cut by a chunk's end is reported only
// when the next chunk completes it. One parser serves one parse at a time.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/html/html_types.h"
#include "http/html/open_name_index.h"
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
  // The page's content begins at `at`: with the start tag of `name`, or with text when `name` is
  // empty.
  virtual void DoContentStart(std::int32_t at, std::string_view name, TParsingContext& context);
  // The tag in LastScan has opened or closed what it does: what comes after it is read in the
  // state the stack now gives.
  virtual void DoTagRead(TParsingContext& context);

  // Of a start or void tag of a reported name, read with its attributes: whether to report its
  // element after all.
  virtual bool ReportsTag(const TTagScan& scan);

  // The names to report from now on.
  void ReportOnly(THtmlNameSet names) { reported_ = std::move(names); }

  // One pass over the bytes the context holds that have not been parsed yet.
  void ParseContent(const std::shared_ptr<TParsingContext>& context);
  // The text of an element (a title, a script...) is being read: no tag can start here.
  bool ReadingText() const noexcept { return textState_ != TTextState::Data; }
  // Whether a script tag written after the bytes read so far would be a script of the document
  // that a browser runs: not text, not in a template's content, not an SVG or MathML element.
  // A frameset is not told apart: a browser runs no script after it, and a frameset page shows
  // nothing of its own.
  bool RunsScriptsHere(const TParsingContext& context) const {
    if (textState_ != TTextState::Data) return false;
    if (!unopened_.empty() && InUnopenedTemplate()) return false;
    if (context.StackEmpty()) return true;
    const TOpenElement& current = context.PeekElement();
    // In foreign content a script tag makes an SVG or MathML element, which runs nothing.
    return current.InnermostTemplate < 0 &&
           (!current.Foreign() || current.Integration != TIntegrationPoint::None);
  }
  // The same in front of the tag in LastScan, before it opened or closed anything.
  bool RunsScriptsBeforeTag() const noexcept { return scriptsRunBeforeTag_; }
  // The last point between tokens where a script tag would run (RunsScriptsHere), -1 before the
  // first: in front of the last markup read there, or the end of a body read whole.
  std::int32_t LastScriptPoint() const noexcept { return scriptPoint_; }

 private:
  // Handles the tag just scanned.
  void OnTag(const std::shared_ptr<TParsingContext>& context);
  // Whether the open element on top is the document's head, which ends at what is not its
  // content.
  static bool HeadIsCurrent(const TParsingContext& context) {
    if (context.StackEmpty()) return false;
    const TOpenElement& current = context.PeekElement();
    return current.Tag == THtmlTag::Head && !current.Foreign() && current.InnermostTemplate < 0;
  }
  // Ends the head after its last child.
  void EndHead(TParsingContext& context);
  // SkipTo('<') while the head is current: text that is not blank ends it.
  bool SkipHeadText(TParsingContext& context);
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

  // SkipTo('<') before the content began, noting where its text begins it.
  bool SkipLeadingText(TParsingContext& context);
  // Of the bytes [from, to) read as text before the content began: where the first that is not
  // blank begins it.
  void NoteLeadingText(TParsingContext& context, std::int32_t from, std::int32_t to);
  // An end tag that closes a start tag passed over past the bound: true when it was one.
  bool CloseUnopened(const TTagScan& endTag);
  // Whether a template is among the start tags passed over.
  bool InUnopenedTemplate() const;
  void ClearUnopened();

  TTextState textState_ = TTextState::Data;
  std::string textEndName_;  // the element whose text is being read
  bool contentStarted_ = false;
  bool scriptsRunBeforeTag_ = true;
  std::int32_t scriptPoint_ = -1;  // see LastScriptPoint
  std::int32_t bomBytes_ = 0;      // of the byte-order mark that opens the body, read so far
  // The start tags passed over past the bound whose end tags are still to come, innermost last:
  // each run of one name nested in itself as its name and count; and where the innermost run of
  // each name sits among them.
  struct TUnopenedRun {
    std::string Name;
    std::int64_t Count = 0;
  };
  std::vector<TUnopenedRun> unopened_;
  TOpenNameIndex unopenedNames_;
  THtmlNameSet reported_ = THtmlNameSet::Every();
};

}  // namespace veq
