#include "http/html/parsing_context.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "foundation/exceptions.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "foundation/text/thread_regex.h"
#include "http/utils/encoding_utils.h"

namespace veq {
namespace {

constexpr std::size_t kMaxContent = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kInitialAttributes = 8;
constexpr std::size_t kInitialStack = 32;
constexpr std::size_t kMaxSpareStack = 1024;
constexpr std::size_t kMaxSpareText = 4096;

constexpr bool IsNameChar(int b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
         b == '/' || b == '_';
}

// Form feed is not white space here.
constexpr bool IsWhite(int b) { return b == '\t' || b == '\n' || b == '\r' || b == ' '; }

constexpr bool IsQuote(int b) { return b == '"' || b == '\''; }

// The bytes that end a run of name or value bytes in a scanner state; any other byte is simply
// added to the scratch buffer.
using TStopTable = std::array<bool, 256>;
constexpr TStopTable StopTable(std::string_view stops) {
  TStopTable table{};
  for (const char c : stops) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr TStopTable kTagNameStops = StopTable("\t\n\r /<>");
constexpr TStopTable kAttrNameStops = StopTable("\t\n\r /<>=");
constexpr TStopTable kUnquotedValueStops = StopTable("\t\n\r <>");

THtmlTag FindHtmlTag(std::string_view name) noexcept {
  // By length and first letter, then one comparison.
  const auto is = [name](std::string_view known, THtmlTag tag) {
    return SameHtmlName(name, known) ? tag : THtmlTag::Other;
  };
  switch (name.size()) {
    case 2:
      return name[0] == 'b' ? is("br", THtmlTag::Br) : is("hr", THtmlTag::Hr);
    case 3:
      return name[0] == 'i' ? is("img", THtmlTag::Img) : is("col", THtmlTag::Col);
    case 4:
      switch (name[0]) {
        case 'b':
          return name[1] == 'a' ? is("base", THtmlTag::Base) : is("body", THtmlTag::Body);
        case 'h':
          return name[1] == 'e' ? is("head", THtmlTag::Head) : is("html", THtmlTag::Html);
        case 'l':
          return is("link", THtmlTag::Link);
        case 'm':
          return is("meta", THtmlTag::Meta);
        case '?':
          return is("?xml", THtmlTag::Xml);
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
        default:
          return THtmlTag::Other;
      }
    case 6:
      return is("script", THtmlTag::Script);
    case 8:
      return is("noscript", THtmlTag::Noscript);
    default:
      return THtmlTag::Other;
  }
}

const TThreadRegex& CharsetPattern() {
  static const TThreadRegex pattern =
      TThreadRegex::Compile(".*charset=([^\"';]+)(\"|'|;)?", TRegexOption::IgnoreCase);
  return pattern;
}

std::optional<TEncoding> ResolveCharset(std::string_view name) {
  bool isCreated = false;
  TEncoding encoding = TEncodingUtils::GetEncoding(name, TEncoding::Utf8(), isCreated);
  if (!isCreated) return std::nullopt;
  return encoding;
}

// The buffers of the last context a thread let go, taken by its next: a page's parse then
// allocates no stack or attribute strings.
struct TSpareBuffers {
  bool Held = false;
  std::vector<TOpenElement> Stack;
  std::vector<std::string> AttrNames;
  std::vector<std::string> AttrValues;
};
thread_local TSpareBuffers tSpare;

}  // namespace

TParsingContext::TParsingContext(TEncoding encoding, bool final)
    : pageEncoding_(std::move(encoding)), final_(final) {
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
  if (tSpare.Held || stack_.capacity() > kMaxSpareStack) return;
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
  if (content.size() > kMaxContent) throw CustomVeqException("HTML body too large to parse");
  kept_ = std::move(content);
  content_ = kept_;
}

std::shared_ptr<TParsingContext> TParsingContext::CreateStreaming(TEncoding encoding) {
  return std::shared_ptr<TParsingContext>(new TParsingContext(std::move(encoding), false));
}

void TParsingContext::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.size() > kMaxContent - static_cast<std::size_t>(ContentLength())) {
    throw CustomVeqException("HTML body too large to parse");
  }
  Detach();
  const auto drop = static_cast<std::size_t>(released_ - contentStart_);
  // Dropping moves the kept bytes: only once they are no more than the dropped ones, so each
  // byte moves a bounded number of times however little a chunk releases.
  if (drop > 0 && drop >= kept_.size() - drop) {
    kept_.erase(0, drop);
    contentStart_ = released_;
  }
  if (kept_.empty()) {
    // Nothing carried over: read the chunk where it lies.
    content_ = bytes;
    inPlace_ = true;
  } else {
    kept_.append(bytes);
    content_ = kept_;
  }
  streamFinished_ = false;
  hitEnd_ = false;
}

void TParsingContext::Detach() {
  if (!inPlace_) return;
  const auto from = static_cast<std::size_t>(std::max(released_ - contentStart_, 0));
  kept_.assign(content_.substr(from));
  contentStart_ += static_cast<std::int32_t>(from);
  content_ = kept_;
  inPlace_ = false;
}

void TParsingContext::Release(std::int32_t index) noexcept {
  released_ = std::max(released_, std::min({index, current_ + 1, ContentLength()}));
}

void TParsingContext::SetFinal() {
  final_ = true;
  streamFinished_ = false;
  hitEnd_ = false;
}

bool TParsingContext::MatchAheadAsciiCI(std::int32_t offset, std::string_view name) noexcept {
  if (name.empty()) return true;
  if (streamFinished_) {
    ReachEnd();
    return false;
  }
  const std::int64_t start = std::int64_t{current_} + offset;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const std::int64_t index = start + static_cast<std::int64_t>(i);
    if (index < contentStart_) return false;
    if (index >= ContentLength()) {
      ReachEnd();
      return false;
    }
    if (AsciiLower(At(static_cast<std::int32_t>(index))) != AsciiLower(name[i])) return false;
  }
  return true;
}

bool TParsingContext::StackHolds(const TTagScan& scan) const noexcept {
  for (const TOpenElement& element : stack_) {
    if (element.Named(scan)) return true;
  }
  return false;
}

std::string TParsingContext::Decode(std::string_view bytes) const {
  std::optional<std::string> text = pageEncoding_.Decode(bytes);
  return text ? std::move(*text) : DecodeAnsi(bytes);
}

bool TParsingContext::CheckKeepsAscii() {
  asciiIdentityChecked_ = true;
  if (pageEncoding_.IsUtf8()) return asciiIdentity_ = true;
  std::string ascii(128, '\0');
  for (int i = 0; i < 128; ++i) ascii[static_cast<std::size_t>(i)] = static_cast<char>(i);
  const std::optional<std::string> decoded = pageEncoding_.Decode(ascii);
  asciiIdentity_ = decoded && *decoded == ascii;
  return asciiIdentity_;
}

void TParsingContext::FoldDecoded(std::string_view bytes, std::string& name) {
  // The user's locale never changes a parse.
  name = InvariantLowerCase(Decode(bytes));
}

void TParsingContext::TakeName() {
  const auto count = static_cast<std::size_t>(scan_.AttrCount);
  if (count == scan_.AttrNames.size()) {
    const std::size_t size = std::max<std::size_t>(count * 2, 4);
    scan_.AttrNames.resize(size);
    scan_.AttrValues.resize(size);
  }
  FoldName(buf_, scan_.AttrNames[count]);
  buf_.clear();
}

void TParsingContext::AddAttribute(std::string_view value) {
  if (!keepAttributes_) return;
  std::string& kept = scan_.AttrValues[static_cast<std::size_t>(scan_.AttrCount)];
  unsigned char bits = 0;
  for (const char c : value) bits |= static_cast<unsigned char>(c);
  if (value.empty() || (bits < 0x80 && KeepsAscii())) {
    kept.assign(value);
  } else {
    kept = Decode(value);
  }
  ++scan_.AttrCount;
}

template <typename Closes>
bool TParsingContext::SkipMarkup(Closes closes) {
  while (SkipTo('>')) {
    if (closes(current_)) return false;
  }
  return false;
}

void TParsingContext::ReadPageTag() {
  const THtmlTag tag = scan_.Tag;
  if ((tag == THtmlTag::Meta || tag == THtmlTag::Xml) && !metaCharsetFound_) SeekCharset();
  if (tag == THtmlTag::Base) {
    const std::string* href = ScannedAttribute("href");
    base_ = href != nullptr ? *href : std::string();
  }
}

// The scan reads content_ directly: every step checks the end of the available bytes itself and
// runs of name and value bytes are taken whole, so a tag costs no call per byte.
bool TParsingContext::ScanTag(const THtmlNameSet& reported) {
  scan_.StartIdx = current_;
  scan_.EndIdx = 0;
  scan_.TagType = TTagType::StartTag;
  scan_.Tag = THtmlTag::Other;
  scan_.AttrCount = 0;
  buf_.clear();

  const char* const bytes = content_.data();
  const std::size_t size = content_.size();
  const std::size_t open = static_cast<std::size_t>(current_ - contentStart_);
  const auto byteAt = [bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };

  std::size_t i = open + 1;
  if (i >= size) return RunOut();
  int b = byteAt(i);
  if (b == '!') {
    if (++i >= size) return RunOut();
    const int next = byteAt(i);
    if (next == '[') {
      MoveTo(i);
      return SkipMarkup([this](std::int32_t at) {
        return At(at - 1) == ']' || (At(at - 1) == '-' && At(at - 2) == '-');
      });
    }
    if (next == '-') {
      if (i + 1 >= size) return RunOut();
      MoveTo(i);
      if (bytes[i + 1] == '-') {
        // The dashes of the opener count, so "<!-->" is a whole comment.
        return SkipMarkup(
            [this](std::int32_t at) { return At(at - 1) == '-' && At(at - 2) == '-'; });
      }
      return SkipMarkup([](std::int32_t) { return true; });
    }
    b = next;  // "<!DOCTYPE html>" scans as a tag named "doctype"
  }
  if (!IsNameChar(b) && b != '?') {
    // Text, not a tag; but a "<" here may open the next tag, so it is read again.
    MoveTo(b == '<' ? i - 1 : i);
    return false;
  }

  // The name runs to white space, "<" or ">", or a "/" right before ">"; a "/" right after the
  // "<" makes an end tag, any other "/" belongs to the name.
  std::size_t nameFrom = i;
  std::size_t nameEnd = i;
  for (;;) {
    if (!kTagNameStops[static_cast<std::size_t>(b)]) {
      while (++i < size && !kTagNameStops[byteAt(i)]) {
      }
      nameEnd = i;
    } else if (b == '/') {
      if (i == open + 1) {
        scan_.TagType = TTagType::EndTag;
        nameFrom = nameEnd = i + 1;
      } else {
        if (i + 1 >= size) return RunOut();
        if (bytes[i + 1] == '>') {
          scan_.TagType = TTagType::Void;
        } else {
          nameEnd = i + 1;
        }
      }
      ++i;
    } else {
      break;
    }
    if (i >= size) return RunOut();
    b = byteAt(i);
  }

  FoldName(std::string_view(bytes + nameFrom, nameEnd - nameFrom), scan_.Name);
  scan_.Tag = FindHtmlTag(scan_.Name);
  scan_.Reported = reported.Contains(scan_.Name);
  keepAttributes_ = (scan_.Reported && scan_.TagType != TTagType::EndTag) ||
                    scan_.Tag == THtmlTag::Meta || scan_.Tag == THtmlTag::Base ||
                    scan_.Tag == THtmlTag::Xml;
  if (IsWhite(b)) {
    if (scan_.Name.empty()) {
      MoveTo(i);
      return false;
    }
    return ScanAttributes(i);
  }
  const std::size_t end = b == '<' ? i - 1 : i;  // a "<" is read again as the next tag
  if (scan_.Name.empty()) {
    MoveTo(end);
    scan_.EndIdx = current_;
    return false;
  }
  return FinishTag(end);
}

bool TParsingContext::ScanAttributes(std::size_t at) {
  enum TState { kBetween, kName, kAfterName, kAfterEquals, kUnquoted, kQuoted };
  const char* const bytes = content_.data();
  const std::size_t size = content_.size();
  const auto byteAt = [bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // The last byte of the run from content_[i] up to the first stop byte, which is left to read
  // next.
  const auto runEnd = [&](std::size_t i, const TStopTable& stops) {
    while (i + 1 < size && !stops[byteAt(i + 1)]) ++i;
    return i;
  };
  // "/" right before ">" makes the tag void.
  const auto slash = [&](std::size_t i) {
    if (i + 1 >= size) return false;
    if (bytes[i + 1] == '>') scan_.TagType = TTagType::Void;
    return true;
  };
  const auto finish = [&](std::size_t i, int b) { return FinishTag(b == '<' ? i - 1 : i); };
  const auto takeName = [this] {
    if (keepAttributes_) TakeName();
  };

  TState state = kBetween;
  int quote = 0;
  std::size_t valueFrom = 0;  // an unquoted value's first byte
  for (std::size_t i = at + 1;; ++i) {
    if (i >= size) return RunOut();
    const int b = byteAt(i);
    switch (state) {
      case kBetween:
        if (IsWhite(b)) break;
        if (b == '/') {
          if (!slash(i)) return RunOut();
        } else if (b == '<' || b == '>') {
          return finish(i, b);
        } else {
          Keep(b);
          state = kName;
        }
        break;
      case kName:  // a "/" inside a name is left out of it
        if (IsWhite(b)) {
          takeName();
          state = kAfterName;
        } else if (b == '/') {
          if (!slash(i)) return RunOut();
        } else if (b == '<' || b == '>') {
          takeName();
          AddAttribute({});
          return finish(i, b);
        } else if (b == '=') {
          takeName();
          state = kAfterEquals;
        } else {
          const std::size_t last = runEnd(i, kAttrNameStops);
          if (keepAttributes_) buf_.append(bytes + i, last + 1 - i);
          i = last;
        }
        break;
      case kAfterName:
        if (IsWhite(b)) break;
        if (b == '/') {
          if (!slash(i)) return RunOut();
        } else if (b == '<' || b == '>') {
          AddAttribute({});
          return finish(i, b);
        } else if (b == '=') {
          state = kAfterEquals;
        } else {
          AddAttribute({});
          Keep(b);
          state = kName;
        }
        break;
      case kAfterEquals:
        if (IsWhite(b) || b == '=') break;
        if (b == '<' || b == '>') {
          AddAttribute({});
          return finish(i, b);
        }
        if (IsQuote(b)) {
          quote = b;
          state = kQuoted;
        } else {
          valueFrom = i;
          state = kUnquoted;
        }
        break;
      case kUnquoted:
        if (IsWhite(b)) {
          AddAttribute(std::string_view(bytes + valueFrom, i - valueFrom));
          state = kBetween;
        } else if (b == '<' || b == '>') {
          AddAttribute(std::string_view(bytes + valueFrom, i - valueFrom));
          return finish(i, b);
        } else {
          i = runEnd(i, kUnquotedValueStops);
        }
        break;
      case kQuoted: {  // everything up to the same quote
        std::size_t close = i;
        if (b != quote) {
          const void* found = std::memchr(bytes + i + 1, quote, size - i - 1);
          if (found == nullptr) return RunOut();
          close = static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
        }
        AddAttribute(std::string_view(bytes + i, close - i));
        i = close;
        state = kBetween;
        break;
      }
    }
  }
}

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
    if (const std::string* content = ScannedAttribute("content")) {
      const TRegexMatch match = CharsetPattern().Match(*content);
      if (match.Success && match.Groups.size() > 1 && match.Groups[1].Success) {
        found = ResolveCharset(match.Groups[1].Value);
      }
    }
    if (!found) {
      const std::string* charset = ScannedAttribute("charset");
      if (charset == nullptr || charset->empty()) charset = ScannedAttribute("encoding");
      if (charset != nullptr) found = ResolveCharset(*charset);
    }
  } catch (const std::exception&) {
    return;  // a page's charset declaration never fails its parse
  }
  if (!found) return;
  if (TEncodingUtils::IsSingleByteSupported(*found)) {
    pageEncoding_ = std::move(*found);
    metaCharsetFound_ = true;
  } else {
    // Byte positions need "<" and "a" as one byte each: keep reading as UTF-8 and keep looking.
    pageEncoding_ = TEncoding::Utf8();
  }
  asciiIdentityChecked_ = false;
}

}  // namespace veq
