#pragma once
// TParsingContext: the bytes and the cursor of one HTML parse, over a whole body or over a body
// that arrives in chunks, with the stack of open elements, the tag scanner and the page encoding
// a `meta` tag or an XML declaration names.
//
// An open element is a plain record on the stack; the element object behind it is made only
// when the parse reports the element or an element inside it, so a tag nobody asks about costs
// no allocation.
//
// The scanner reads the bytes as a browser's tokenizer does wherever that decides where markup
// begins and ends: tags start with an ASCII letter, attribute values and names run as the
// standard's attribute states have them (a "<" inside a tag is part of it), comments end as the
// comment states end them (abrupt "<!-->" and bogus "<!x>", "</3>", "<?x>" forms included),
// CDATA sections are read only inside foreign content, and the text of RCDATA, RAWTEXT, script
// (with its escaped states) and PLAINTEXT elements ends only at their own end tag. It decodes no
// character references and keeps bytes as they are: what it reads is where things are.
//
// The scanner reads the bytes in place. A read past the available bytes fails and sets the end
// flags (HitEnd too while more bytes may come); from then on every read fails until Append or
// SetFinal, so a tag cut by a chunk's end is scanned again, whole, once the next chunk is there.
// Markup whose bytes nobody reads is not scanned again: a comment, bogus comment, CDATA section
// or doctype cut by a chunk's end is left pending and resumed where it stopped, and so is a tag
// that runs past the look-ahead (LimitLookAhead), which is then reported without its attributes,
// to nobody, so that its bytes need not be kept. A name longer than kMaxNameBytes is kept as its
// first bytes and a hash of the rest.
// Tag names are told apart as THtmlTag where the parse acts on them itself. Only names and
// values become strings: pure-ASCII ones are their bytes whatever the page encoding (every
// encoding a browser reads pages in keeps ASCII), and a tag nobody asks about keeps no
// attributes.
//
// Positions are absolute byte indices into the body. A streamed chunk is read where it lies
// unless bytes of earlier chunks are still kept; Detach (or the next Append) keeps a copy of only
// the bytes from the last Release on (and those the cursor may still read), so a page that
// streams through is copied only where a tag or a held element spans two chunks.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/text_case.h"
#include "http/html/html_types.h"
#include "http/html/open_name_index.h"

namespace veq {

// How the text after a start tag is read until its end tag: as markup (data), as text with
// references (RCDATA: title, textarea), as plain text (RAWTEXT: style, xmp, iframe, noembed,
// noframes, noscript), as script text with its escaped and double-escaped runs, or as text to the
// end (PLAINTEXT).
enum class TTextState : std::uint8_t {
  Data,
  RcData,
  RawText,
  ScriptData,
  ScriptEscaped,
  ScriptDoubleEscaped,
  PlainText,
};

// What a scan from a "<" in data found.
enum class TMarkup : std::uint8_t {
  Text,     // the "<" is text; the cursor stays on it
  Tag,      // a start or end tag, a doctype or an XML declaration, in LastScan
  Comment,  // a comment, bogus comment or CDATA section, ending at the cursor
  Nothing,  // bytes that make no token: "</>", or a tag the body's end cut off
  More,     // the bytes ran out before the markup ended while more may come
};

// The namespace of an element: a browser makes `svg` and `math` and the elements inside them
// SVG and MathML elements, up to an HTML integration point.
enum class TNamespace : std::uint8_t { Html, Svg, MathMl };

// Of an SVG or MathML element, whether its start tags are read as HTML: at an HTML integration
// point all of them, at a MathML text integration point all but `mglyph` and `malignmark`.
enum class TIntegrationPoint : std::uint8_t { None, MathMlText, Html };

// An element a start tag opened and no end has closed yet.
struct TOpenElement {
  THtmlTag Tag = THtmlTag::Other;
  TNamespace Namespace = TNamespace::Html;
  TIntegrationPoint Integration = TIntegrationPoint::None;
  std::int32_t InnermostHtml = -1;   // the stack index of the innermost HTML element, this or under
  std::int32_t InnermostPoint = -1;  // of the innermost integration point, this or under
  // Of the innermost element that bounds a scope (an integration point, a table cell, a button…),
  // this or under; kept inside integration points only.
  std::int32_t InnermostScope = -1;
  // Of the innermost HTML template, this or under: what is inside belongs to its content, which
  // is not the document's.
  std::int32_t InnermostTemplate = -1;
  std::string Name;
  std::int32_t StartTagStartIdx = 0;
  std::int32_t StartTagEndIdx = 0;
  std::int32_t LastChildEnd = 0;  // the last byte of its last child; 0 without children
  IHtmlElementPtr Element;        // null until made

  TOpenElement() = default;
  // Made in place on the stack, each member written once (a constructor of its own: clang 14
  // makes no aggregate from parentheses).
  TOpenElement(THtmlTag tag, TNamespace ns, TIntegrationPoint integration, std::int32_t html,
               std::int32_t point, std::int32_t scope, std::int32_t templ, const std::string& name,
               std::int32_t startTagStartIdx, std::int32_t startTagEndIdx)
      : Tag(tag),
        Namespace(ns),
        Integration(integration),
        InnermostHtml(html),
        InnermostPoint(point),
        InnermostScope(scope),
        InnermostTemplate(templ),
        Name(name),
        StartTagStartIdx(startTagStartIdx),
        StartTagEndIdx(startTagEndIdx) {}

  // An SVG or MathML element.
  bool Foreign() const noexcept { return Namespace != TNamespace::Html; }
  // Whether the element has the name (told as THtmlTag where it is one).
  bool Named(THtmlTag tag, std::string_view name) const noexcept {
    return Tag == tag && (Tag != THtmlTag::Other || SameHtmlName(Name, name));
  }
  bool Named(const TTagScan& scan) const noexcept { return Named(scan.Tag, scan.Name); }
};

class TParsingContext final : public IParsingContext {
 public:
  // Longer tag and attribute names are kept short (see above): no rule names such a tag.
  static constexpr std::size_t kMaxNameBytes = 256;
  // A long name as its first bytes, a byte no short name has and a hash of the whole.
  static void ShortenName(std::string& name);

  // A whole body: final from the start. Raises CustomVeqException for a body that 32-bit
  // positions cannot address.
  TParsingContext(std::string content, TEncoding encoding);
  // An empty body that grows by Append until SetFinal.
  static std::shared_ptr<TParsingContext> CreateStreaming(TEncoding encoding);
  TParsingContext(const TParsingContext&) = delete;
  TParsingContext& operator=(const TParsingContext&) = delete;
  // Leaves its stack and scan buffers to the thread's next context.
  ~TParsingContext() override;

  // Adds a chunk and clears the end flags; an empty chunk changes nothing. The chunk's bytes
  // may be read in place: they must outlive the next Detach or Append. Raises
  // CustomVeqException when the body would outgrow 32-bit positions.
  void Append(std::string_view bytes);
  // Keeps a copy of the bytes of the last chunk still needed, so that the chunk may go.
  void Detach();
  // The bytes before `index` will not be asked for again: Detach and later Appends may drop
  // them, except those the parse itself has still to read (from the cursor on).
  void Release(std::int32_t index) noexcept;
  // No more bytes will come.
  void SetFinal();
  void Rewind(std::int32_t index) noexcept { current_ = index; }
  // Streaming: a tag whose bytes run past this many is no longer scanned again whole.
  void LimitLookAhead(std::int32_t bytes) noexcept { lookAhead_ = bytes; }
  // Markup a chunk's end cut is pending: ResumeMarkup goes on with it before anything else.
  bool PendingMarkup() const noexcept { return pending_ != TPending::None; }
  // Goes on with the pending markup: what ScanMarkup would have answered for it whole (Tag,
  // Comment or Nothing), or More while it is still cut.
  TMarkup ResumeMarkup();

  // The memory the context keeps between chunks: the bytes kept, their buffers' room, the stack.
  std::int64_t RetainedBytes() const noexcept {
    return static_cast<std::int64_t>(kept_.capacity() + buf_.capacity() +
                                     stack_.capacity() * sizeof(TOpenElement));
  }
  // Bytes received so far, kept or not.
  std::int32_t ContentLength() const noexcept {
    return contentStart_ + static_cast<std::int32_t>(content_.size());
  }
  // Reads up to the next `byte`: true with the cursor on it; false with the cursor on the last
  // byte and the end flags set.
  bool SkipTo(char byte) noexcept {
    const auto from = static_cast<std::size_t>(current_ + 1 - contentStart_);
    if (!streamFinished_ && from < content_.size()) {
      const char* const bytes = content_.data();
      if (const void* found = std::memchr(bytes + from, byte, content_.size() - from)) {
        current_ =
            contentStart_ + static_cast<std::int32_t>(static_cast<const char*>(found) - bytes);
        return true;
      }
      current_ = ContentLength() - 1;
    }
    ReachEnd();
    return false;
  }
  // Reads to the end of the available bytes and sets the end flags.
  void SkipToEnd() noexcept {
    current_ = std::max(current_, ContentLength() - 1);
    ReachEnd();
  }
  // Scans the markup whose "<" is under the cursor, in data; a tag goes into LastScan with the
  // attributes of start tags kept for the `reported` names (and those the context reads itself:
  // `meta`, `base` and the XML declaration). `cdata`: CDATA sections open (foreign content).
  // Everything but Text leaves the cursor on the markup's last byte.
  TMarkup ScanMarkup(const THtmlNameSet& reported, bool cdata);
  // Reads the text of an RCDATA, RAWTEXT, script or PLAINTEXT element from the cursor up to its
  // end tag, the one named `endName` (a script's escaped states kept in `state` as they change):
  // true with that end tag in LastScan. False when the bytes ran out first: with the end flags
  // set and the cursor where the next chunk resumes, or at the end of a complete body.
  bool SeekTextEnd(TTextState& state, std::string_view endName, const THtmlNameSet& reported);
  // Whether the bytes from cursor + offset start with `name`, ASCII letters folded; running past
  // the available bytes answers false and sets the end flags.
  bool MatchAheadAsciiCI(std::int32_t offset, std::string_view name) noexcept;

  // Opens an element of the namespace for the start tag in LastScan; `boundsScope`: it is a
  // scope's boundary (an integration point always is).
  TOpenElement& PushElement(TNamespace ns, TIntegrationPoint integration, bool boundsScope) {
    const auto index = static_cast<std::int32_t>(stack_.size());
    if (stack_.size() >= kScannedDepth) deepNames_.Push(scan_.Name, index);
    const std::int32_t html = stack_.empty() ? -1 : stack_.back().InnermostHtml;
    const std::int32_t point = stack_.empty() ? -1 : stack_.back().InnermostPoint;
    const std::int32_t scope = stack_.empty() ? -1 : stack_.back().InnermostScope;
    const std::int32_t templ = stack_.empty() ? -1 : stack_.back().InnermostTemplate;
    return stack_.emplace_back(
        scan_.Tag, ns, integration, ns == TNamespace::Html ? index : html,
        integration != TIntegrationPoint::None ? index : point,
        boundsScope || integration != TIntegrationPoint::None ? index : scope,
        ns == TNamespace::Html && scan_.Tag == THtmlTag::Template ? index : templ, scan_.Name,
        scan_.StartIdx, scan_.EndIdx);
  }
  void PopElement() {
    if (stack_.size() > kScannedDepth) deepNames_.Pop(stack_.back().Name);
    stack_.pop_back();
  }
  TOpenElement& PeekElement() { return stack_.back(); }
  const TOpenElement& PeekElement() const { return stack_.back(); }
  std::int32_t StackCount() const noexcept { return static_cast<std::int32_t>(stack_.size()); }
  // Cheaper than StackCount() == 0, which divides by the element's size.
  bool StackEmpty() const noexcept { return stack_.empty(); }
  // Outermost first.
  const TOpenElement& StackItem(std::int32_t index) const {
    return stack_[static_cast<std::size_t>(index)];
  }
  TOpenElement& StackItem(std::int32_t index) { return stack_[static_cast<std::size_t>(index)]; }
  // The stack index of the innermost open element with the tag's name, -1 for none: the deeper
  // elements looked up by name, the outer ones compared in turn, so the answer costs the same at
  // any depth.
  std::int32_t InnermostNamed(THtmlTag tag, std::string_view name) const;
  std::int32_t InnermostNamed(const TTagScan& scan) const {
    return InnermostNamed(scan.Tag, scan.Name);
  }

  std::string_view GetContent() const override { return content_; }
  std::int32_t GetContentStart() const override { return contentStart_; }
  const TEncoding& GetPageEncoding() const override { return pageEncoding_; }
  const TTagScan& LastScan() const noexcept { return scan_; }
  // The last byte read; -1 before the first.
  std::int32_t CurrentIndex() const noexcept { return current_; }
  bool HitEnd() const noexcept { return hitEnd_; }
  // The href of the last `base` tag.
  const std::string& Base() const noexcept { return base_; }

 private:
  TParsingContext(TEncoding encoding, bool final);

  char At(std::int32_t index) const noexcept {
    return content_[static_cast<std::size_t>(index - contentStart_)];
  }
  // Gives back the room of the kept bytes' buffer once far fewer are kept (a tag given up, a
  // held element let go, the rest of a chunk written), so that a page holds only what it still
  // needs.
  void TrimKept();
  void ReachEnd() noexcept {
    streamFinished_ = true;
    if (!final_) hitEnd_ = true;
  }
  // A tag or attribute name into `name` as a browser names it, ASCII letters lower-cased: two
  // names are the same exactly where a browser takes them for one.
  void FoldName(std::string_view bytes, std::string& name) {
    // Folded and checked for ASCII and NUL in one pass; a name with either is redone.
    name.resize(bytes.size());
    unsigned char bits = 0;
    unsigned char lowest = 0xFF;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      bits |= b;
      lowest = std::min(lowest, b);
      name[i] = AsciiLower(bytes[i]);
    }
    if (bits >= 0x80 || lowest == 0) FoldDecoded(bytes, name);
    if (name.size() > kMaxNameBytes) ShortenName(name);
  }
  // The name as the page encoding reads it (on a UTF-8 page an invalid sequence as U+FFFD, as
  // a browser decodes it), NUL as U+FFFD, ASCII letters lower-cased.
  void FoldDecoded(std::string_view bytes, std::string& name);
  // The attribute name in the scratch buffer as the next attribute's; empties the buffer.
  void TakeName();
  // Adds a byte of an attribute name to the scratch buffer, unless the tag's attributes are not
  // kept.
  void Keep(int b) {
    if (keepAttributes_) buf_.push_back(static_cast<char>(b));
  }
  std::string Decode(std::string_view bytes) const;
  // Adds the attribute of the name taken last with the value of these bytes, in the page
  // encoding. The scan's strings are reused from tag to tag.
  void AddAttribute(std::string_view value);
  // Where a tag's scan stands: in its name, or in one of the standard's attribute states.
  enum class TTagState : std::uint8_t {
    Name,
    BeforeName,
    AttrName,
    AfterName,
    BeforeValue,
    Unquoted,
    Quoted,
    SelfClosing,
  };
  // Markup a chunk's end cut, read on in place with the next chunk.
  enum class TPending : std::uint8_t { None, Comment, Closer, Doctype, Tag };
  // Reads the attributes of the tag from content_[at] in `state` (`quote` for a quoted value),
  // up to the byte before content_[end]: the content's end, or the ">" of an XML declaration.
  // From the start of the attributes, the byte at `at` ended the name.
  TMarkup ScanAttributes(std::size_t at, std::size_t end, TTagState state = TTagState::BeforeName,
                         int quote = 0);
  // A tag cut by the bytes' end in `state` at content_[at]: scanned again whole with the next
  // chunk while it is within the look-ahead, else pending, given up (see above).
  TMarkup CutTag(TTagState state, std::size_t at, int quote);
  // Leaves markup pending, to resume at content_[at] (whose text starts at `textFrom`); at the
  // end of a complete body it ends there as `atEnd`.
  TMarkup Pend(TPending kind, std::int32_t textFrom, std::size_t at, std::string_view closer,
               TMarkup atEnd, std::int32_t keep);
  // Leaves a comment pending at the bytes' end, which its text's last bytes leave `tail` on the
  // way to its end: 0 nothing, 1 "-", 2 "--", 3 "--!". No byte of it need be kept.
  TMarkup PendComment(std::int32_t textFrom, int tail);
  TMarkup ResumeComment(std::int32_t textFrom, std::size_t at, int tail);
  // The cursor onto the byte at content_[at].
  void MoveTo(std::size_t at) noexcept { current_ = contentStart_ + static_cast<std::int32_t>(at); }
  // Ends a scan that ran past the available bytes: the cursor on the last one, the end flags
  // set; what the markup is at the end of a complete body, else More.
  TMarkup RunOut(TMarkup atEnd) noexcept {
    MoveTo(content_.size() - 1);
    ReachEnd();
    return final_ ? atEnd : TMarkup::More;
  }
  // Stops a text scan that needs bytes past the end to decide at content_[at]: the next chunk
  // resumes there. At the end of a complete body the bytes decide nothing and the scan goes on.
  bool Suspend(std::size_t at) noexcept {
    MoveTo(at);
    --current_;
    ReachEnd();
    return false;
  }
  // Whether the bytes from content_[at] start with `text`, ASCII letters folded when `folded`:
  // 1 or 0, or -1 when the bytes run out before that is known.
  int MatchAt(std::size_t at, std::string_view text, bool folded) const noexcept;
  // Whether the bytes from content_[at] are "</" + `name` and a byte that ends a tag name
  // (the appropriate end tag of the standard), in the same three answers.
  int EndTagAt(std::size_t at, std::string_view name) const noexcept;
  // Ends a complete tag whose last byte is content_[at].
  TMarkup FinishTag(std::size_t at) {
    MoveTo(at);
    scan_.EndIdx = current_;
    // A tag given up says nothing of the page.
    if ((scan_.Tag == THtmlTag::Meta || scan_.Tag == THtmlTag::Xml ||
         scan_.Tag == THtmlTag::Base) &&
        !tagGivenUp_) {
      ReadPageTag();
    }
    return TMarkup::Tag;
  }
  // A start or end tag whose name starts at content_[from].
  TMarkup ScanTag(const THtmlNameSet& reported, std::size_t open, std::size_t from, TTagType type);
  // After "<!", at content_[at].
  TMarkup ScanDeclaration(const THtmlNameSet& reported, std::size_t open, std::size_t at,
                          bool cdata);
  // After "<?": a bogus comment, read as the XML declaration when it is one.
  TMarkup ScanProcessingInstruction(const THtmlNameSet& reported, std::size_t open, std::size_t at);
  // A comment whose text starts at body byte `textFrom`, read from content_[from].
  TMarkup SkipComment(std::int32_t textFrom, std::size_t from);
  // Markup whose text starts at body byte `textFrom`, read from content_[from], that ends at the
  // first ">", or at the first `closer` whose bytes all lie in the text. `kind`: how it waits
  // for the next chunk when cut (None: scanned again whole).
  TMarkup SkipToCloser(std::int32_t textFrom, std::size_t from, std::string_view closer,
                       TPending kind);
  // Reads the text of a script from the cursor in its escaped states.
  bool SeekScriptEnd(TTextState& state, std::string_view endName, const THtmlNameSet& reported);
  // Scans the end tag the cursor stands on; false (suspended, or at the body's end) when it is
  // cut short.
  bool ScanTextEndTag(const THtmlNameSet& reported);
  // What a `meta`, `base` or XML declaration says of the page: its encoding, its base.
  void ReadPageTag();
  void SeekCharset();
  const std::string* ScannedAttribute(std::string_view name) const;

  std::string base_;
  bool metaCharsetFound_ = false;
  TEncoding pageEncoding_;
  // Open elements this deep or deeper are indexed by name as well.
  static constexpr std::size_t kScannedDepth = 32;

  std::vector<TOpenElement> stack_;
  TOpenNameIndex deepNames_;
  std::int32_t current_ = -1;
  std::string kept_;          // the bytes kept, from byte contentStart_ of the body on
  std::string_view content_;  // the bytes to read: kept_, or the last chunk in place
  bool inPlace_ = false;      // content_ is the last chunk
  std::int32_t contentStart_ = 0;
  std::int32_t released_ = 0;  // the bytes before it may be dropped
  bool streamFinished_ = false;
  bool final_;
  bool hitEnd_ = false;
  std::string buf_;
  TTagScan scan_;
  bool keepAttributes_ = true;
  bool tagGivenUp_ = false;     // the tag in scan_ ran past the look-ahead
  std::int32_t lookAhead_ = 0;  // 0: unbounded
  TPending pending_ = TPending::None;
  std::int32_t pendingText_ = 0;  // the body byte its text starts at
  std::int32_t pendingAt_ = 0;    // the body byte to resume at
  std::string_view pendingCloser_;
  TTagState pendingState_ = TTagState::Name;
  int pendingQuote_ = 0;
  int pendingTail_ = 0;  // of a comment (PendComment)
};

}  // namespace veq
