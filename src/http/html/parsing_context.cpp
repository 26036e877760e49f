/*
 * Reads tags, comments, declarations and script text out of a body that comes whole or in chunks,
 * keeping body positions valid while read bytes are dropped. ScanMarkup starts on a "<" and hands
 * over to the scanner for what follows; a tag ends up in scan_, which the next scan overwrites.
 * When the bytes run out, markup is either scanned again from its "<" or, through Pend, remembered
 * and continued by ResumeMarkup after Append or SetFinal. Indices into content_ and body positions
 * differ by contentStart_, and each step converts between them.
 */
#include "http/html/parsing_context.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "foundation/exceptions.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "http/utils/encoding_utils.h"

namespace veq {
namespace {

// Positions are signed 32-bit numbers, so a body may hold at most 2147483647 bytes.
constexpr std::size_t kMaxContent = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kInitialAttributes = 8;
constexpr std::size_t kInitialStack = 32;
// A context whose stack grew past this many entries keeps its buffers out of tSpare, so one deeply
// nested page does not pin that room to the thread.
constexpr std::size_t kMaxSpareStack = 1024;
constexpr std::size_t kMaxSpareText = 4096;
// Between chunks, a kept bytes' buffer larger than this gives back its room once it holds a
// quarter of it or less: a page that waits keeps what it still needs, not its last chunk's room.
constexpr std::size_t kSpareKept = 4 * 1024;

constexpr bool IsAsciiLetter(int b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// The tokenizer's white space: tab, line feed, form feed, space, and carriage return (a line
// feed once a browser has preprocessed its input).
constexpr bool IsWhite(int b) {
  return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
}

constexpr bool IsQuote(int b) { return b == '"' || b == '\''; }

// The bytes that end a run of name or value bytes in a scanner state; any other byte is simply
// added to the scratch buffer.
using TStopTable = std::array<bool, 256>;
// The cast to unsigned char keeps bytes from 0x80 up from becoming negative indices; whoever reads
// the table must cast the same way.
constexpr TStopTable StopTable(std::string_view stops) {
  TStopTable table{};
  for (const char c : stops) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr TStopTable kTagNameStops = StopTable("\t\n\f\r />");
constexpr TStopTable kAttrNameStops = StopTable("\t\n\f\r />=");
// "/" is no stop here, so the value in "href=/a/b" stays whole, and "=" ends attribute names only.
constexpr TStopTable kUnquotedValueStops = StopTable("\t\n\f\r >");

// Expects a name already lower-cased. The length is switched on first, which makes the letter
// lookups below valid, and a wrong guess costs nothing: "td" is compared with "hr" and comes out
// as Other. Doctype and Xml are not found here, since only the declaration scanners set them.
THtmlTag FindHtmlTag(std::string_view name) noexcept {
  // By length and first letter, then one comparison.
  const auto is = [name](std::string_view known, THtmlTag tag) {
    return SameHtmlName(name, known) ? tag : THtmlTag::Other;
  };
  switch (name.size()) {
    case 2:
      return name[0] == 'b' ? is("br", THtmlTag::Br) : is("hr", THtmlTag::Hr);
    case 3:
      switch (name[0]) {
        case 'i':
          return is("img", THtmlTag::Img);
        case 'c':
          return is("col", THtmlTag::Col);
        case 's':
          return is("svg", THtmlTag::Svg);
        case 'x':
          return is("xmp", THtmlTag::Xmp);
        default:
          return THtmlTag::Other;
      }
    case 4:
      switch (name[0]) {
        case 'b':
          return name[1] == 'a' ? is("base", THtmlTag::Base) : is("body", THtmlTag::Body);
        case 'h':
          return name[1] == 'e' ? is("head", THtmlTag::Head) : is("html", THtmlTag::Html);
        case 'f':
          return is("font", THtmlTag::Font);
        case 'l':
          return is("link", THtmlTag::Link);
        case 'm':
          return name[1] == 'e' ? is("meta", THtmlTag::Meta) : is("math", THtmlTag::Math);
        default:
          return THtmlTag::Other;
      }
    case 5:
      switch (name[0]) {
        case 'e':
          return is("embed", THtmlTag::Embed);
        case 'f':
          return is("frame", THtmlTag::Frame);
        case 'i':
          return is("input", THtmlTag::Input);
        case 'p':
          return is("param", THtmlTag::Param);
        case 's':
          return is("style", THtmlTag::Style);
        case 't':
          return is("title", THtmlTag::Title);
        default:
          return THtmlTag::Other;
      }
    case 6:
      return name[0] == 's' ? is("script", THtmlTag::Script) : is("iframe", THtmlTag::Iframe);
    case 7:
      return is("noembed", THtmlTag::Noembed);
    case 8:
      switch (name[0]) {
        case 'n':
          return name[2] == 's' ? is("noscript", THtmlTag::Noscript)
                                : is("noframes", THtmlTag::Noframes);
        case 't':
          return name[2] == 'x' ? is("textarea", THtmlTag::Textarea)
                                : is("template", THtmlTag::Template);
        default:
          return THtmlTag::Other;
      }
    case 9:
      return is("plaintext", THtmlTag::Plaintext);
    case 14:
      return is("annotation-xml", THtmlTag::AnnotationXml);
    default:
      return THtmlTag::Other;
  }
}

// The UTF-8 passed in is just what GetEncoding needs as a default; isCreated tells whether the
// name was really resolved, so an unknown name gives nullopt and not UTF-8.
std::optional<TEncoding> ResolveCharset(std::string_view name) {
  bool isCreated = false;
  TEncoding encoding = TEncodingUtils::GetEncoding(name, TEncoding::Utf8(), isCreated);
  if (!isCreated) return std::nullopt;
  return encoding;
}

// The buffers of the last context a thread let go, taken by its next: a page's parse then
// allocates no stack or attribute strings.
struct TSpareBuffers {
  // True while the vectors below wait for a taker. A second context made on the thread while the
  // first lives finds it false and allocates its own.
  bool Held = false;
  std::vector<TOpenElement> Stack;
  std::vector<std::string> AttrNames;
  std::vector<std::string> AttrValues;
};
thread_local TSpareBuffers tSpare;

}  // namespace

TParsingContext::TParsingContext(TEncoding encoding, bool final)
    : pageEncoding_(std::move(encoding)), final_(final) {
  // The strings taken over still hold the names and values of an earlier page; they do not count,
  // because AttrCount says how many entries are filled.
  if (tSpare.Held) {
    tSpare.Held = false;
    stack_ = std::move(tSpare.Stack);
    scan_.AttrNames = std::move(tSpare.AttrNames);
    scan_.AttrValues = std::move(tSpare.AttrValues);
    return;
  }
  stack_.reserve(kInitialStack);
  scan_.AttrNames.resize(kInitialAttributes);
  scan_.AttrValues.resize(kInitialAttributes);
}

TParsingContext::~TParsingContext() {
  // The thread keeps one set: while one is waiting, the buffers of another context are simply
  // freed.
  if (tSpare.Held || stack_.capacity() > kMaxSpareStack) return;
  // Cleared before the move, so the spare stack keeps its room but no entry of this page.
  stack_.clear();
  // A long value read once is not kept for the thread's life.
  for (std::vector<std::string>* strings : {&scan_.AttrNames, &scan_.AttrValues}) {
    for (std::string& text : *strings) {
      if (text.capacity() > kMaxSpareText) std::string().swap(text);
    }
  }
  tSpare.Stack = std::move(stack_);
  tSpare.AttrNames = std::move(scan_.AttrNames);
  tSpare.AttrValues = std::move(scan_.AttrValues);
  tSpare.Held = true;
}

TParsingContext::TParsingContext(std::string content, TEncoding encoding)
    : TParsingContext(std::move(encoding), true) {
  // Checked before the body is moved in, so every later cast of a position to 32 bits fits.
  if (content.size() > kMaxContent) throw CustomVeqException("HTML body too large to parse");
  kept_ = std::move(content);
  // The view is taken after the move: it has to point into kept_, not into the parameter.
  content_ = kept_;
}

// Starts with final_ false, so markup that is cut waits for more bytes; after SetFinal the same
// cut is settled as the end of the body.
std::shared_ptr<TParsingContext> TParsingContext::CreateStreaming(TEncoding encoding) {
  return std::shared_ptr<TParsingContext>(new TParsingContext(std::move(encoding), false));
}

// The chunk may be read in place, so its bytes must stay alive until the next Append or Detach. A
// chunk too large throws before any state changes.
void TParsingContext::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  // Compares with the room left instead of adding the sizes up, which cannot overflow.
  if (bytes.size() > kMaxContent - static_cast<std::size_t>(ContentLength())) {
    throw CustomVeqException("HTML body too large to parse");
  }
  // Must come before content_ is replaced: it saves the unreleased rest of the last chunk in
  // kept_, and only then does an empty kept_ mean that nothing is carried over.
  Detach();
  if (kept_.empty()) {
    // Nothing carried over: read the chunk where it lies.
    content_ = bytes;
    inPlace_ = true;
  } else {
    kept_.append(bytes);
    content_ = kept_;
  }
  // New bytes undo an end that was reached before, otherwise scanning would go on reporting it.
  streamFinished_ = false;
  hitEnd_ = false;
}

// Makes the context own what it still needs, so the caller may free its chunk. With contentStart_
// 100, released_ 130 and 40 bytes read in place, the last 10 are copied and contentStart_ becomes
// 130. The same 40 bytes in kept_ are cut at 130 too, but with released_ at 110 they stay as they
// are, as 10 is less than 30.
void TParsingContext::Detach() {
  const auto from = static_cast<std::size_t>(std::max(released_ - contentStart_, 0));
  if (inPlace_) {
    kept_.assign(content_.substr(from));
    contentStart_ += static_cast<std::int32_t>(from);
    inPlace_ = false;
  } else if (from > 0 && from >= kept_.size() - from) {
    // Dropping moves the kept bytes: only once they are no more than the dropped ones, so each
    // byte moves a bounded number of times however little a chunk releases.
    kept_.erase(0, from);
    contentStart_ = released_;
  }
  TrimKept();
  // Renewed last, since assigning, erasing or shrinking may move the buffer the view points into.
  content_ = kept_;
}

// A buffer of 8192 bytes shrinks when it holds 2048 or fewer and stays with 2049; one of 4096 or
// less is left alone. Call it only where content_ is set again afterwards.
void TParsingContext::TrimKept() {
  if (kept_.capacity() <= kSpareKept || kept_.capacity() / 4 < kept_.size()) return;
  if (kept_.empty()) {
    // Swapping gives the room back for certain, while shrink_to_fit is only a request.
    std::string().swap(kept_);
  } else {
    kept_.shrink_to_fit();
  }
}

// Only notes how far bytes may go; Detach drops them, so views into content_ stay valid here. The
// mark never moves back, nor past the byte after the cursor or the end of the body so far, which
// keeps unread bytes.
void TParsingContext::Release(std::int32_t index) noexcept {
  released_ = std::max(released_, std::min({index, current_ + 1, ContentLength()}));
}

// Clearing the end flags lets a parse that stopped for want of bytes run again, this time with
// cuts settled as the end of the body.
void TParsingContext::SetFinal() {
  final_ = true;
  streamFinished_ = false;
  hitEnd_ = false;
}

// Compares without moving the cursor. False has two meanings: with "scr" left, "script" runs into
// the end and ReachEnd is called, while "sty" fails at its second byte without it.
bool TParsingContext::MatchAheadAsciiCI(std::int32_t offset, std::string_view name) noexcept {
  if (name.empty()) return true;
  if (streamFinished_) {
    ReachEnd();
    return false;
  }
  // Worked out in 64 bits, so a cursor near the 32-bit limit plus an offset cannot overflow.
  const std::int64_t start = std::int64_t{current_} + offset;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::int64_t index = start + static_cast<std::int64_t>(i);
    // Bytes before the kept ones can no longer be compared, so they count as a mismatch.
    if (index < contentStart_) return false;
    if (index >= ContentLength()) {
      ReachEnd();
      return false;
    }
    if (AsciiLower(At(static_cast<std::int32_t>(index))) != AsciiLower(name[i])) return false;
  }
  return true;
}

// The index is asked first because an element deeper on the stack is the inner one. Only when it
// knows no such name are the lowest kScannedDepth entries walked, from the inside out. Gives the
// stack index, or -1.
std::int32_t TParsingContext::InnermostNamed(THtmlTag tag, std::string_view name) const {
  if (stack_.size() > kScannedDepth) {
    const std::int32_t deep = deepNames_.Innermost(name);
    if (deep >= 0) return deep;
  }
  for (std::size_t i = std::min(stack_.size(), kScannedDepth); i-- > 0;) {
    if (stack_[i].Named(tag, name)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// Always yields text: bytes the page encoding rejects go through DecodeAnsi instead.
std::string TParsingContext::Decode(std::string_view bytes) const {
  std::optional<std::string> text = pageEncoding_.Decode(bytes);
  return text ? std::move(*text) : DecodeAnsi(bytes);
}

// Folds after decoding, when the text is UTF-8 and no byte of a longer character can pass for an
// ASCII letter. Whatever `name` held is replaced.
void TParsingContext::FoldDecoded(std::string_view bytes, std::string& name) {
  // A browser folds only ASCII letters: "\xC3\x84" and "\xC3\xA4" are two names to it.
  const std::string text = pageEncoding_.IsUtf8() ? ReplaceInvalidUtf8(bytes) : Decode(bytes);
  name.clear();
  for (const char c : text) {
    // A zero byte becomes U+FFFD, as in a browser, so "a", zero, "B" gives a three-character name
    // ending in "b".
    if (c == '\0') {
      name += "\xEF\xBF\xBD";
    } else {
      name += AsciiLower(c);
    }
  }
}

// Stores the name in the slot AttrCount points at without counting it; AddAttribute fills the
// value of the same slot and counts both. A name the scan stops after is therefore never seen.
void TParsingContext::TakeName() {
  const auto count = static_cast<std::size_t>(scan_.AttrCount);
  if (count == scan_.AttrNames.size()) {
    // Doubles the room, from 8 to 16 say, and starts at 4 for empty vectors. Both vectors grow
    // together, as one index serves both.
    const std::size_t size = std::max<std::size_t>(count * 2, 4);
    scan_.AttrNames.resize(size);
    scan_.AttrValues.resize(size);
  }
  FoldName(buf_, scan_.AttrNames[count]);
  buf_.clear();
}

// Needs a TakeName for the same slot first. Both hang on keepAttributes_, so it must not change
// between the two calls.
void TParsingContext::AddAttribute(std::string_view value) {
  if (!keepAttributes_) return;
  std::string& kept = scan_.AttrValues[static_cast<std::size_t>(scan_.AttrCount)];
  // All bytes are or-ed together, so a single test finds whether any has its high bit set; a plain
  // ASCII value is copied without the decoder.
  unsigned char bits = 0;
  for (const char c : value) bits |= static_cast<unsigned char>(c);
  if (bits < 0x80) {
    kept.assign(value);
  } else {
    kept = Decode(value);
  }
  ++scan_.AttrCount;
}

void TParsingContext::ReadPageTag() {
  const THtmlTag tag = scan_.Tag;
  // Works for tags the parse does not report too, since ScanTag keeps the attributes of "meta"
  // regardless. Once a charset has been accepted, later declarations are not read.
  if ((tag == THtmlTag::Meta || tag == THtmlTag::Xml) && !metaCharsetFound_) SeekCharset();
  if (tag == THtmlTag::Base) {
    const std::string* href = ScannedAttribute("href");
    base_ = href != nullptr ? *href : std::string();
  }
}

// Gives 1 for a match, 0 for a mismatch and -1 when the bytes end while all still agree: for "--",
// a lone "-" at the end gives -1, an "x" gives 0. `text` must be lower-case when `folded` is set.
// Callers have to treat -1 as undecided, not as a match.
int TParsingContext::MatchAt(std::size_t at, std::string_view text, bool folded) const noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (at + i >= content_.size()) return -1;
    const char c = content_[at + i];
    if ((folded ? AsciiLower(c) : c) != text[i]) return 0;
  }
  return 1;
}

// The name must be followed by a byte that ends it: for "script", "</script>" gives 1, "</scripts"
// 0 and "</script" at the end of the bytes -1, as the next byte may still lengthen the name.
int TParsingContext::EndTagAt(std::size_t at, std::string_view name) const noexcept {
  if (name.empty()) return 0;  // no start tag names the text's end
  const int opener = MatchAt(at, "</", false);
  if (opener <= 0) return opener;
  const int named = MatchAt(at + 2, name, true);
  if (named <= 0) return named;
  const std::size_t after = at + 2 + name.size();
  if (after >= content_.size()) return -1;
  return kTagNameStops[static_cast<unsigned char>(content_[after])] ? 1 : 0;
}

// The scan reads content_ directly: every step checks the end of the available bytes itself and
// runs of name and value bytes are taken whole, so a tag costs no call per byte.
TMarkup TParsingContext::ScanMarkup(const THtmlNameSet& reported, bool cdata) {
  // The cursor must be on the "<". What follows decides: "<3" is text, "</>" yields nothing, and
  // "</3" is skipped as a comment up to the next ">".
  const std::size_t size = content_.size();
  const std::size_t open = static_cast<std::size_t>(current_ - contentStart_);
  std::size_t i = open + 1;
  if (i >= size) return RunOut(TMarkup::Text);
  const int b = static_cast<unsigned char>(content_[i]);
  if (IsAsciiLetter(b)) return ScanTag(reported, open, i, TTagType::StartTag);
  if (b == '/') {
    if (++i >= size) return RunOut(TMarkup::Text);
    const int next = static_cast<unsigned char>(content_[i]);
    if (IsAsciiLetter(next)) return ScanTag(reported, open, i, TTagType::EndTag);
    if (next == '>') {
      MoveTo(i);
      return TMarkup::Nothing;
    }
    return SkipToCloser(contentStart_ + static_cast<std::int32_t>(i), i, {}, TPending::Closer);
  }
  if (b == '!') return ScanDeclaration(reported, open, i + 1, cdata);
  if (b == '?') return ScanProcessingInstruction(reported, open, i);
  return TMarkup::Text;
}

TMarkup TParsingContext::ScanDeclaration(const THtmlNameSet& reported, std::size_t open,
                                         std::size_t at, bool cdata) {
  const auto textAt = [this](std::size_t from) {
    return contentStart_ + static_cast<std::int32_t>(from);
  };
  // Each test runs only if those before it said no, and an undecided one carries its -1 through to
  // `section`. "<!do" is no comment but may become a doctype, so it waits; a "[CDATA[" is asked
  // about only where the caller allows it and is otherwise an ordinary bogus comment.
  const int comment = MatchAt(at, "--", false);
  if (comment > 0) return SkipComment(textAt(at + 2), at + 2);
  const int doctype = comment < 0 ? -1 : MatchAt(at, "doctype", true);
  const int section = doctype != 0 || !cdata ? doctype : MatchAt(at, "[CDATA[", false);
  if (section < 0) return RunOut(TMarkup::Comment);  // undecided: a bogus comment at the end
  if (doctype > 0) {
    // Every doctype state ends at the first ">", quoted identifiers included.
    scan_.StartIdx = contentStart_ + static_cast<std::int32_t>(open);
    scan_.TagType = TTagType::StartTag;
    scan_.Tag = THtmlTag::Doctype;
    scan_.Name = kDoctypeName;
    scan_.Reported = reported.Contains(scan_.Name);
    scan_.AttrCount = 0;
    // "doctype" and "[CDATA[" are both seven bytes long, hence the 7 here and below.
    const TMarkup end = SkipToCloser(textAt(at + 7), at + 7, {}, TPending::Doctype);
    // The end is not known yet; ResumeMarkup sets EndIdx once the ">" arrives.
    if (end == TMarkup::More) return end;
    scan_.EndIdx = current_;
    return TMarkup::Tag;
  }
  if (section > 0) return SkipToCloser(textAt(at + 7), at + 7, "]]>", TPending::Closer);
  return SkipToCloser(textAt(at), at, {}, TPending::Closer);
}

TMarkup TParsingContext::ScanProcessingInstruction(const THtmlNameSet& reported, std::size_t open,
                                                   std::size_t at) {
  // Scanned again whole while it may be an XML declaration, whose attributes are read.
  const TMarkup end =
      SkipToCloser(contentStart_ + static_cast<std::int32_t>(at), at, {}, TPending::None);
  // The closing ">" has been found by now, so this test cannot run out of bytes.
  if (end != TMarkup::Comment || MatchAt(at, "?xml", true) <= 0) return end;
  const std::size_t close = static_cast<std::size_t>(current_ - contentStart_);
  if (content_[close] != '>') return end;  // the body's end cut it: a bogus comment
  // "?xml" holds no ">", so at + 4 is at most `close` and can be read. "<?xml>", "<?xml version"
  // and "<?xml?>" pass, while "<?xml-stylesheet" stays a comment.
  const int after = static_cast<unsigned char>(content_[at + 4]);
  if (at + 4 < close && !IsWhite(after) && after != '?') return end;
  scan_.StartIdx = contentStart_ + static_cast<std::int32_t>(open);
  scan_.TagType = TTagType::StartTag;
  scan_.Tag = THtmlTag::Xml;
  scan_.Name = "?xml";
  scan_.Reported = reported.Contains(scan_.Name);
  scan_.AttrCount = 0;
  keepAttributes_ = true;
  tagGivenUp_ = false;
  buf_.clear();
  // Its pseudo-attributes are read inside the comment, which the first ">" ends.
  return ScanAttributes(at + 4, close + 1);
}

// `textFrom` is a body position and `from` an index. They name the same byte only before any text
// has been read, and only then may a lone ">" or "->" end the comment.
TMarkup TParsingContext::SkipComment(std::int32_t textFrom, std::size_t from) {
  const std::size_t size = content_.size();
  // Where the text starts, before the kept bytes once resumed.
  const std::int64_t text = std::int64_t{textFrom} - contentStart_;
  if (static_cast<std::int64_t>(from) == text) {
    // "<!-->" and "<!--->" end at once.
    if (from < size && content_[from] == '>') {
      MoveTo(from);
      return TMarkup::Comment;
    }
    if (from + 1 < size && content_[from] == '-' && content_[from + 1] == '>') {
      MoveTo(from + 1);
      return TMarkup::Comment;
    }
    if (from + 1 >= size && (from >= size || content_[from] == '-')) {
      // Too few bytes to rule out the short endings: the place stays at the start of the text, so
      // that the resumed scan makes the same test again.
      return Pend(TPending::Comment, textFrom, from, {}, TMarkup::Comment, 3);
    }
  }
  // The text ends at "-->" or "--!>": found by their dashes, so that a comment costs what text
  // does however many ">" it holds.
  for (;;) {
    const void* found =
        from < size ? std::memchr(content_.data() + from, '-', size - from) : nullptr;
    // The last argument of PendComment records how much of a closer the bytes end with: 0 for
    // none, 1 for "-", 2 for "--" and 3 for "--!".
    if (found == nullptr) return PendComment(textFrom, 0);
    const auto dashes = static_cast<std::size_t>(static_cast<const char*>(found) - content_.data());
    if (dashes + 1 >= size) return PendComment(textFrom, 1);
    if (content_[dashes + 1] != '-') {
      // The byte after the dash is no dash, so no closer can begin at either of them.
      from = dashes + 2;
      continue;
    }
    const std::size_t after = dashes + 2;
    if (after < size && content_[after] == '>') {
      MoveTo(after);
      return TMarkup::Comment;
    }
    const bool bang = after < size && content_[after] == '!';
    if (bang && after + 1 < size && content_[after + 1] == '>') {
      MoveTo(after + 1);
      return TMarkup::Comment;
    }
    if (after >= size) return PendComment(textFrom, 2);
    if (bang && after + 1 >= size) return PendComment(textFrom, 3);
    // Goes on by one byte only, as the second dash may begin the closer: in "--->" the first two
    // dashes fail and the next two match.
    from = dashes + 1;
  }
}

// Each closer ends in ">", so that byte is searched for and the ones before it compared; an empty
// closer accepts the first ">". TPending::None asks for a new scan from the "<" instead of a
// pending one while the markup is within lookAhead_.
TMarkup TParsingContext::SkipToCloser(std::int32_t textFrom, std::size_t from,
                                      std::string_view closer, TPending kind) {
  const std::size_t size = content_.size();
  const std::size_t before = closer.empty() ? 0 : closer.size() - 1;
  const std::int64_t text = std::int64_t{textFrom} - contentStart_;
  for (;;) {
    const void* found =
        from < size ? std::memchr(content_.data() + from, '>', size - from) : nullptr;
    if (found == nullptr) {
      if (kind == TPending::None) {
        if (lookAhead_ <= 0 || ContentLength() - textFrom <= lookAhead_) {
          return RunOut(TMarkup::Comment);
        }
        // Longer than the look-ahead: it is read on as a plain comment, so an XML declaration of
        // that length is not recognised as one.
        kind = TPending::Closer;
      }
      return Pend(kind, textFrom, size, closer, TMarkup::Comment,
                  static_cast<std::int32_t>(before));
    }
    const auto gt = static_cast<std::size_t>(static_cast<const char*>(found) - content_.data());
    // The whole closer must lie within the text: after "<![CDATA[", the ">" of "]>" has one byte
    // of text before it where two are needed. Once resumed, `text` may be negative, and the bytes
    // Pend held back are those compared here.
    if (static_cast<std::int64_t>(gt) >= text + static_cast<std::int64_t>(before) &&
        content_.compare(gt - before, closer.size(), closer) == 0) {
      MoveTo(gt);
      return TMarkup::Comment;
    }
    from = gt + 1;
  }
}

TMarkup TParsingContext::Pend(TPending kind, std::int32_t textFrom, std::size_t at,
                              std::string_view closer, TMarkup atEnd, std::int32_t keep) {
  // No more bytes will come, so the cut is settled at once and nothing is left pending.
  if (final_) return RunOut(atEnd);
  pending_ = kind;
  pendingText_ = textFrom;
  pendingAt_ = contentStart_ + static_cast<std::int32_t>(at);
  pendingCloser_ = closer;
  pendingTail_ = 0;
  // The cursor stays before the few bytes a closer's look back reads; those before may go.
  current_ = std::max(current_, pendingAt_ - 1 - keep);
  ReachEnd();
  return TMarkup::More;
}

TMarkup TParsingContext::PendComment(std::int32_t textFrom, int tail) {
  const TMarkup markup =
      Pend(TPending::Comment, textFrom, content_.size(), {}, TMarkup::Comment, 0);
  // Set after Pend, which resets it to 0. With the tail counted, the dashes themselves need not be
  // kept.
  pendingTail_ = tail;
  return markup;
}

// Finishes a closer split between chunks: after "--", a chunk starting with ">" or "!>" ends the
// comment, and further dashes leave the tail at 2. If the bytes end again, the tail reached so far
// is passed on; any other byte hands over to SkipComment.
TMarkup TParsingContext::ResumeComment(std::int32_t textFrom, std::size_t at, int tail) {
  const std::size_t size = content_.size();
  if (tail == 1 && at < size && content_[at] == '-') {
    tail = 2;
    ++at;
  }
  if (tail == 2) {
    while (at < size && content_[at] == '-') ++at;
    if (at < size && content_[at] == '>') {
      MoveTo(at);
      return TMarkup::Comment;
    }
    if (at < size && content_[at] == '!') {
      tail = 3;
      ++at;
    }
  }
  if (tail == 3 && at < size && content_[at] == '>') {
    MoveTo(at);
    return TMarkup::Comment;
  }
  if (at >= size) return PendComment(textFrom, tail);
  return SkipComment(textFrom, at);
}

// Within the look-ahead a cut tag is scanned again from its "<" when more bytes come. A longer one
// loses its attributes but goes on from its state and quote, so that a ">" inside a quoted value
// still does not end it.
TMarkup TParsingContext::CutTag(TTagState state, std::size_t at, int quote) {
  if (final_ || lookAhead_ <= 0 || ContentLength() - scan_.StartIdx <= lookAhead_) {
    return RunOut(TMarkup::Nothing);
  }
  // Given up: read on to its end, its element asked about by nobody.
  tagGivenUp_ = true;
  scan_.Reported = false;
  scan_.AttrCount = 0;
  keepAttributes_ = false;
  buf_.clear();
  pendingState_ = state;
  pendingQuote_ = quote;
  return Pend(TPending::Tag, scan_.StartIdx, at, {}, TMarkup::Nothing, 0);
}

TMarkup TParsingContext::ResumeMarkup() {
  const TPending kind = pending_;
  // Reset first, because the scanners below set it again when the bytes still do not suffice.
  pending_ = TPending::None;
  // Cannot be negative: Pend leaves the cursor before pendingAt_, and Release drops nothing beyond
  // the byte after the cursor.
  const auto at = static_cast<std::size_t>(pendingAt_ - contentStart_);
  switch (kind) {
    case TPending::Comment:
      return ResumeComment(pendingText_, at, pendingTail_);
    case TPending::Closer:
      return SkipToCloser(pendingText_, at, pendingCloser_, kind);
    case TPending::Doctype: {
      const TMarkup end = SkipToCloser(pendingText_, at, {}, kind);
      if (end == TMarkup::More) return end;
      scan_.EndIdx = current_;
      return TMarkup::Tag;
    }
    case TPending::Tag:
      if (pendingState_ == TTagState::Name) {
        const std::size_t size = content_.size();
        // The rest of an overlong name is only passed over; ScanTag has named the tag by its first
        // bytes.
        std::size_t i = at;
        while (i < size && !kTagNameStops[static_cast<unsigned char>(content_[i])]) ++i;
        if (i >= size) return CutTag(TTagState::Name, i, 0);
        if (content_[i] == '>') return FinishTag(i);
        return ScanAttributes(i, size);
      }
      return ScanAttributes(at, content_.size(), pendingState_, pendingQuote_);
    case TPending::None:
      break;
  }
  return TMarkup::Nothing;
}

// Brings a long name down to exactly kMaxNameBytes: its beginning, a mark byte and 16 hex digits.
// The hash is taken over the whole name before it is cut, so names that begin alike can still be
// told apart.
void TParsingContext::ShortenName(std::string& name) {
  const std::size_t hash = std::hash<std::string_view>{}(name);
  name.resize(kMaxNameBytes - 17);
  name.push_back('\x01');
  for (int shift = 60; shift >= 0; shift -= 4)
    name.push_back("0123456789abcdef"[(hash >> shift) & 0xF]);
}

TMarkup TParsingContext::ScanTag(const THtmlNameSet& reported, std::size_t open, std::size_t from,
                                 TTagType type) {
  scan_.StartIdx = contentStart_ + static_cast<std::int32_t>(open);
  scan_.EndIdx = 0;
  scan_.TagType = type;
  scan_.AttrCount = 0;
  tagGivenUp_ = false;
  buf_.clear();
  const std::size_t size = content_.size();
  // Starts at the second byte, as the callers have already checked that the name begins with a
  // letter.
  std::size_t i = from + 1;
  while (i < size && !kTagNameStops[static_cast<unsigned char>(content_[i])]) ++i;
  // A tag the end cuts makes no token; one whose name runs past the look-ahead is named by its
  // first bytes. One fold of the name for both, which keeps the fold inline.
  const bool cut = i >= size;
  FoldName(std::string_view(content_.data() + from,
                            cut ? std::min(i - from, kMaxNameBytes - 17) : i - from),
           scan_.Name);
  if (cut) {
    scan_.Name.push_back('\x01');
    // "<title" at the end may still become "<titles", so a cut name is never looked up as a known
    // tag.
    scan_.Tag = THtmlTag::Other;
    return CutTag(TTagState::Name, i, 0);
  }
  scan_.Tag = FindHtmlTag(scan_.Name);
  // An end tag makes no element, so it is never reported and mostly passes without storing
  // attributes.
  scan_.Reported = type != TTagType::EndTag && reported.Contains(scan_.Name);
  // Most tags end right after their name.
  if (content_[i] == '>') return FinishTag(i);
  // Whether `font` leaves foreign content and `annotation-xml` holds HTML hangs on attributes.
  keepAttributes_ = scan_.Reported || scan_.Tag == THtmlTag::Meta || scan_.Tag == THtmlTag::Base ||
                    (type != TTagType::EndTag &&
                     (scan_.Tag == THtmlTag::Font || scan_.Tag == THtmlTag::AnnotationXml));
  return ScanAttributes(i, size);
}

// A state machine with one byte per step, except that runs of name and value bytes are taken
// whole. `end` is the end of the bytes, or just past the ">" of an XML declaration. With
// keepAttributes_ off it takes the same path and stores nothing, so the tag ends at the same byte
// either way.
TMarkup TParsingContext::ScanAttributes(std::size_t at, std::size_t end, TTagState state,
                                        int quote) {
  using enum TTagState;
  const char* const bytes = content_.data();
  const auto byteAt = [bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // The last byte of the run from content_[i] up to the first stop byte, which is left to read
  // next.
  const auto runEnd = [&](std::size_t i, const TStopTable& stops) {
    while (i + 1 < end && !stops[byteAt(i + 1)]) ++i;
    return i;
  };
  const auto takeName = [this] {
    if (keepAttributes_) TakeName();
  };
  // A tag the bytes' end cuts: a whole XML declaration ends at its ">" whatever it holds, the
  // body's last byte too.
  const auto runOut = [&] {
    return scan_.Tag == THtmlTag::Xml ? FinishTag(end - 1) : CutTag(state, end, quote);
  };

  // In a tag resumed inside an unquoted value this is not the value's true start; such a tag keeps
  // no attributes, so the value is not used.
  std::size_t valueFrom = at;  // an unquoted value's first byte
  for (std::size_t i = at;; ++i) {
    if (i >= end) return runOut();
    const int b = byteAt(i);
    switch (state) {
      case Name:  // ended on this byte: read as before a name
      case BeforeName:
        if (IsWhite(b)) break;
        if (b == '/') {
          state = SelfClosing;
        } else if (b == '>') {
          return FinishTag(i);
        } else {  // "=" too starts a name here
          Keep(b);
          state = AttrName;
        }
        break;
      case AttrName:
        if (IsWhite(b)) {
          takeName();
          // The value stays open, since "a = b" may still bring an "=" after the white space.
          state = AfterName;
        } else if (b == '/' || b == '>') {
          takeName();
          AddAttribute({});
          if (b == '>') return FinishTag(i);
          state = SelfClosing;
        } else if (b == '=') {
          takeName();
          state = BeforeValue;
        } else {
          // The first byte of the name was kept on entering this state, so the run is appended to
          // it.
          const std::size_t last = runEnd(i, kAttrNameStops);
          if (keepAttributes_) buf_.append(bytes + i, last + 1 - i);
          i = last;
        }
        break;
      case AfterName:
        if (IsWhite(b)) break;
        if (b == '=') {
          state = BeforeValue;
          break;
        }
        // No "=" came: in "<p hidden id=x>", "hidden" gets its empty value when the "i" is read.
        AddAttribute({});
        if (b == '>') return FinishTag(i);
        if (b == '/') {
          state = SelfClosing;
        } else {
          Keep(b);
          state = AttrName;
        }
        break;
      case BeforeValue:
        if (IsWhite(b)) break;
        if (b == '>') {
          AddAttribute({});
          return FinishTag(i);
        }
        if (IsQuote(b)) {
          quote = b;
          state = Quoted;
        } else {
          valueFrom = i;
          state = Unquoted;
          // "/" belongs to the value: "<a href=x/>" has the value "x/" and stays a start tag, not
          // a void one.
          i = runEnd(i, kUnquotedValueStops);
        }
        break;
      case Unquoted:
        if (IsWhite(b) || b == '>') {
          AddAttribute(std::string_view(bytes + valueFrom, i - valueFrom));
          if (b == '>') return FinishTag(i);
          state = BeforeName;
        } else {
          // Reached only by a resumed tag, as the run above otherwise stops right before a stop
          // byte.
          i = runEnd(i, kUnquotedValueStops);
        }
        break;
      case Quoted: {  // everything up to the same quote
        // For an empty value such as "" the closing quote is this very byte, and the search is
        // skipped.
        std::size_t close = i;
        if (b != quote) {
          const void* found = std::memchr(bytes + i + 1, quote, end - i - 1);
          if (found == nullptr) return runOut();
          close = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
        }
        AddAttribute(std::string_view(bytes + i, close - i));
        i = close;
        // After the closing quote: white space, "/" and ">" as before a name; any other byte
        // starts the next name at once.
        state = BeforeName;
        break;
      }
      case SelfClosing:
        if (b == '>') {
          // An end tag written "</p/>" keeps its type.
          if (scan_.TagType == TTagType::StartTag) scan_.TagType = TTagType::Void;
          return FinishTag(i);
        }
        // The loop's increment brings the same byte back, even when the index wraps below 0. A "/"
        // not followed by ">" thus acts like white space: "<br / >" is a start tag, not a void
        // one.
        --i;  // read again before a name
        state = BeforeName;
        break;
    }
  }
}

bool TParsingContext::ScanTextEndTag(const THtmlNameSet& reported) {
  const std::size_t open = static_cast<std::size_t>(current_ - contentStart_);
  const TMarkup markup = ScanTag(reported, open, open + 2, TTagType::EndTag);
  if (markup == TMarkup::Tag) return true;
  // A tag given up is already pending and is continued by ResumeMarkup; one within the look-ahead
  // is suspended at its "<" to be scanned again.
  if (markup == TMarkup::More) return PendingMarkup() ? false : Suspend(open);
  return false;  // cut by the body's end: the rest is text
}

// True means that the end tag has been scanned into scan_. Any other "<" in the text is passed
// over, and plain text has no end tag at all. An undecided match waits for bytes unless the body
// is complete, when it counts as text.
bool TParsingContext::SeekTextEnd(TTextState& state, std::string_view endName,
                                  const THtmlNameSet& reported) {
  if (state == TTextState::PlainText) {
    SkipToEnd();
    return false;
  }
  if (state != TTextState::RcData && state != TTextState::RawText) {
    return SeekScriptEnd(state, endName, reported);
  }
  while (SkipTo('<')) {
    const auto at = static_cast<std::size_t>(current_ - contentStart_);
    const int end = EndTagAt(at, endName);
    if (end < 0 && !final_) return Suspend(at);
    if (end > 0) return ScanTextEndTag(reported);
  }
  return false;
}

// Follows script text as browsers do: "<!--" escapes it, "<script" within that escapes it doubly,
// and "-->" leads back from both. Doubly escaped, "</script" only undoes the inner "<script" and
// does not end the element. `state` is the caller's, so the level reached outlasts a chunk.
bool TParsingContext::SeekScriptEnd(TTextState& state, std::string_view endName,
                                    const THtmlNameSet& reported) {
  const std::size_t size = content_.size();
  for (;;) {
    std::size_t at = 0;
    if (state == TTextState::ScriptData) {
      if (!SkipTo('<')) return false;
      at = static_cast<std::size_t>(current_ - contentStart_);
    } else {
      // Escaped, only "-->", "</script" and "<script" count.
      at = static_cast<std::size_t>(current_ + 1 - contentStart_);
      while (at < size && content_[at] != '<' && content_[at] != '-') ++at;
      if (at >= size) {
        SkipToEnd();
        return false;
      }
      MoveTo(at);
    }
    int match = 0;
    if (content_[at] == '-') {
      match = MatchAt(at, "-->", false);
      if (match > 0) {
        state = TTextState::ScriptData;
        MoveTo(at + 2);
      }
    } else if (state == TTextState::ScriptDoubleEscaped) {
      match = EndTagAt(at, "script");
      if (match > 0) {
        state = TTextState::ScriptEscaped;
        // at + 7 is the final "t" of "</script", so reading goes on with the byte that ended the
        // name.
        MoveTo(at + 7);
      }
    } else {
      match = EndTagAt(at, endName);
      if (match > 0) return ScanTextEndTag(reported);
      if (match == 0 && state == TTextState::ScriptData) {
        match = MatchAt(at + 1, "!--", false);
        if (match > 0) {
          // The opener's dashes count towards a "-->" right after it.
          state = TTextState::ScriptEscaped;
          MoveTo(at + 1);
        }
      } else if (match == 0) {
        match = MatchAt(at + 1, "script", true);
        if (match > 0) {
          if (at + 7 >= size) {
            // The byte after "<script" decides, as "<scripts" does not count, and it has not
            // arrived yet.
            match = -1;
          } else if (kTagNameStops[static_cast<unsigned char>(content_[at + 7])]) {
            state = TTextState::ScriptDoubleEscaped;
            MoveTo(at + 6);
          }
        }
      }
    }
    // In a complete body an undecided match is text, and the loop looks on behind it.
    if (match < 0 && !final_) return Suspend(at);
  }
}

// The first of several attributes with one name wins. `name` must be lower-case, as the stored
// names are folded, and the pointer holds only until the next tag is scanned.
const std::string* TParsingContext::ScannedAttribute(std::string_view name) const {
  for (std::int32_t i = 0; i < scan_.AttrCount; ++i) {
    if (scan_.AttrNames[static_cast<std::size_t>(i)] == name) {
      return &scan_.AttrValues[static_cast<std::size_t>(i)];
    }
  }
  return nullptr;
}

void TParsingContext::SeekCharset() {
  std::optional<TEncoding> found;
  try {
    // "content" is tried first, then "charset", then "encoding", the spelling of an XML
    // declaration. An empty "charset" counts as absent.
    if (const std::string* content = ScannedAttribute("content")) {
      found = ResolveCharset(TEncodingUtils::GetCharsetFromMetaContent(*content));
    }
    if (!found) {
      const std::string* charset = ScannedAttribute("charset");
      if (charset == nullptr || charset->empty()) charset = ScannedAttribute("encoding");
      if (charset != nullptr) found = ResolveCharset(*charset);
    }
  } catch (const std::exception&) {
    return;  // a page's charset declaration never fails its parse
  }
  // With no known encoding named, the current one stays and later tags are still asked.
  if (!found) return;
  if (TEncodingUtils::IsSingleByteSupported(*found)) {
    pageEncoding_ = std::move(*found);
    // Set only for an accepted encoding; ReadPageTag then stops asking, so the first accepted
    // declaration holds for the rest of the page.
    metaCharsetFound_ = true;
  } else {
    // Byte positions need "<" and "a" as one byte each: keep reading as UTF-8 and keep looking.
    pageEncoding_ = TEncoding::Utf8();
  }
}

}  // namespace veq
