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

}  // namespace

TParsingContext::TParsingContext(TEncoding encoding, bool final)
    : pageEncoding_(std::move(encoding)), final_(final) {
  stack_.reserve(kInitialStack);
  scan_.AttrNames.resize(kInitialAttributes);
  scan_.AttrValues.resize(kInitialAttributes);
}

TParsingContext::TParsingContext(std::string content, TEncoding encoding)
    : TParsingContext(std::move(encoding), true) {
  if (content.size() > kMaxContent) throw CustomVeqException("HTML body too large to parse");
  content_ = std::move(content);
}

std::shared_ptr<TParsingContext> TParsingContext::CreateStreaming(TEncoding encoding) {
  return std::shared_ptr<TParsingContext>(new TParsingContext(std::move(encoding), false));
}

void TParsingContext::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.size() > kMaxContent - static_cast<std::size_t>(ContentLength())) {
    throw CustomVeqException("HTML body too large to parse");
  }
  const auto drop = static_cast<std::size_t>(released_ - contentStart_);
  // Dropping moves the kept bytes: only once they are no more than the dropped ones, so each
  // byte moves a bounded number of times however little a chunk releases.
  if (drop > 0 && drop >= content_.size() - drop) {
    content_.erase(0, drop);
    contentStart_ = released_;
  }
  content_.append(bytes);
  streamFinished_ = false;
  hitEnd_ = false;
}

void TParsingContext::Release(std::int32_t index) noexcept {
  released_ = std::max(released_, std::min({index, current_ + 1, ContentLength()}));
}

void TParsingContext::SetFinal() {
  final_ = true;
  streamFinished_ = false;
  hitEnd_ = false;
}

bool TParsingContext::SkipTo(char byte) noexcept {
  const auto from = static_cast<std::size_t>(current_ + 1 - contentStart_);
  if (streamFinished_ || from >= content_.size()) {
    ReachEnd();
    return false;
  }
  const void* found = std::memchr(content_.data() + from, byte, content_.size() - from);
  if (found == nullptr) {
    current_ = ContentLength() - 1;
    ReachEnd();
    return false;
  }
  current_ =
      contentStart_ + static_cast<std::int32_t>(static_cast<const char*>(found) - content_.data());
  return true;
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

TOpenElement& TParsingContext::PushElement() {
  TOpenElement& element = stack_.emplace_back();
  element.Name = scan_.Name;
  element.StartTagStartIdx = scan_.StartIdx;
  element.StartTagEndIdx = scan_.EndIdx;
  return element;
}

bool TParsingContext::StackContainsName(std::string_view name) const noexcept {
  for (const TOpenElement& element : stack_) {
    if (element.Name == name) return true;
  }
  return false;
}

std::string TParsingContext::Decode(std::string_view bytes) const {
  std::optional<std::string> text = pageEncoding_.Decode(bytes);
  return text ? std::move(*text) : DecodeAnsi(bytes);
}

bool TParsingContext::CheckKeepsAscii() {
  asciiIdentityChecked_ = true;
  std::string ascii(128, '\0');
  for (int i = 0; i < 128; ++i) ascii[static_cast<std::size_t>(i)] = static_cast<char>(i);
  const std::optional<std::string> decoded = pageEncoding_.Decode(ascii);
  asciiIdentity_ = decoded && *decoded == ascii;
  return asciiIdentity_;
}

bool TParsingContext::BufferKeepsAscii() {
  unsigned char bits = 0;
  for (const char c : buf_) bits |= static_cast<unsigned char>(c);
  return bits < 0x80 && KeepsAscii();
}

void TParsingContext::TakeName(std::string& name) {
  // Folded and checked for ASCII in one pass; a name that is not ASCII read as itself is redone.
  name.resize(buf_.size());
  unsigned char bits = 0;
  for (std::size_t i = 0; i < buf_.size(); ++i) {
    bits |= static_cast<unsigned char>(buf_[i]);
    name[i] = AsciiLower(buf_[i]);
  }
  if (bits >= 0x80 || !KeepsAscii()) {
    // The user's locale never changes a parse.
    name = InvariantLowerCase(Decode(buf_));
  }
  buf_.clear();
}

std::string TParsingContext::TakeValue() {
  if (!keepAttributes_) return {};
  std::string value = BufferKeepsAscii() ? buf_ : Decode(buf_);
  buf_.clear();
  return value;
}

void TParsingContext::AddAttribute(std::string value) {
  if (!keepAttributes_) return;
  const auto count = static_cast<std::size_t>(scan_.AttrCount);
  if (count == scan_.AttrNames.size()) {
    const std::size_t size = std::max<std::size_t>(count * 2, 4);
    scan_.AttrNames.resize(size);
    scan_.AttrValues.resize(size);
  }
  scan_.AttrNames[count] = std::move(pendingName_);
  scan_.AttrValues[count] = std::move(value);
  ++scan_.AttrCount;
  pendingName_.clear();
}

void TParsingContext::TakeRun(const std::array<bool, 256>& stops) {
  const auto from = static_cast<std::size_t>(current_ - contentStart_);
  std::size_t end = from + 1;
  while (end < content_.size() && !stops[static_cast<unsigned char>(content_[end])]) ++end;
  if (keepAttributes_) buf_.append(content_, from, end - from);
  current_ = contentStart_ + static_cast<std::int32_t>(end - 1);
}

template <typename Closes>
bool TParsingContext::SkipMarkup(Closes closes) {
  while (SkipTo('>')) {
    if (closes(current_)) return false;
  }
  return false;
}

bool TParsingContext::ScanTag(const THtmlNameSet& reported) {
  scan_.StartIdx = current_;
  scan_.EndIdx = 0;
  scan_.TagType = TTagType::StartTag;
  scan_.Name.clear();
  scan_.AttrCount = 0;
  pendingName_.clear();
  buf_.clear();
  keepAttributes_ = true;  // the name is always read

  const auto finish = [this] {
    scan_.EndIdx = current_;
    OnTagEnd();
    return true;
  };
  const auto stepBack = [this] { --current_; };
  const auto takeTagName = [this, &reported] {
    TakeName(scan_.Name);
    const std::string_view name = scan_.Name;
    scan_.Reported = reported.Contains(name);
    keepAttributes_ = (scan_.Reported && scan_.TagType != TTagType::EndTag) || name == "meta" ||
                      name == "base" || name == "?xml";
  };

  int b = ReadByte();
  if (b == '!') {
    const int next = ReadByte();
    if (next == '[') {
      return SkipMarkup([this](std::int32_t i) {
        return At(i - 1) == ']' || (At(i - 1) == '-' && At(i - 2) == '-');
      });
    }
    if (next == '-') {
      if (NextByte() == '-') {
        // The dashes of the opener count, so "<!-->" is a whole comment.
        return SkipMarkup([this](std::int32_t i) { return At(i - 1) == '-' && At(i - 2) == '-'; });
      }
      return SkipMarkup([](std::int32_t) { return true; });
    }
    b = next;  // "<!DOCTYPE html>" scans as a tag named "doctype"
  }
  if (b < 0) return false;
  if (!IsNameChar(b) && b != '?') {
    // Text, not a tag; but a "<" here may open the next tag, so it is read again.
    if (b == '<') stepBack();
    return false;
  }

  int state = 0;
  int quote = 0;
  for (;; b = ReadByte()) {
    if (b < 0) return false;
    switch (state) {
      case 0:  // tag name
        if (IsWhite(b)) {
          takeTagName();
          if (scan_.Name.empty()) return false;
          state = 1;
        } else if (b == '/') {
          if (current_ == scan_.StartIdx + 1) {
            scan_.TagType = TTagType::EndTag;
          } else if (NextByte() == '>') {
            scan_.TagType = TTagType::Void;
          } else {
            buf_.push_back('/');
          }
        } else if (b == '<' || b == '>') {
          takeTagName();
          if (b == '<') stepBack();
          if (scan_.Name.empty()) {
            scan_.EndIdx = current_;
            return false;
          }
          return finish();
        } else {
          TakeRun(kTagNameStops);
        }
        break;
      case 1:  // between attributes
        if (IsWhite(b)) break;
        if (b == '/') {
          if (NextByte() == '>') scan_.TagType = TTagType::Void;
        } else if (b == '<' || b == '>') {
          if (b == '<') stepBack();
          return finish();
        } else {
          Keep(b);
          state = 2;
        }
        break;
      case 2:  // attribute name
        if (IsWhite(b)) {
          TakeName(pendingName_);
          state = 3;
        } else if (b == '/') {
          if (NextByte() == '>') scan_.TagType = TTagType::Void;
        } else if (b == '<' || b == '>') {
          TakeName(pendingName_);
          AddAttribute({});
          if (b == '<') stepBack();
          return finish();
        } else if (b == '=') {
          TakeName(pendingName_);
          state = 4;
        } else {
          TakeRun(kAttrNameStops);
        }
        break;
      case 3:  // after the name
        if (IsWhite(b)) break;
        if (b == '/') {
          if (NextByte() == '>') scan_.TagType = TTagType::Void;
        } else if (b == '<' || b == '>') {
          AddAttribute({});
          if (b == '<') stepBack();
          return finish();
        } else if (b == '=') {
          state = 4;
        } else {
          AddAttribute({});
          Keep(b);
          state = 2;
        }
        break;
      case 4:  // after "="
        if (IsWhite(b) || b == '=') break;
        if (b == '<' || b == '>') {
          AddAttribute({});
          if (b == '<') stepBack();
          return finish();
        }
        if (IsQuote(b)) {
          quote = b;
          state = 6;
        } else {
          Keep(b);
          state = 5;
        }
        break;
      case 5:  // unquoted value
        if (IsWhite(b)) {
          AddAttribute(TakeValue());
          state = 1;
        } else if (b == '<' || b == '>') {
          AddAttribute(TakeValue());
          if (b == '<') stepBack();
          return finish();
        } else {
          TakeRun(kUnquotedValueStops);
        }
        break;
      default:  // quoted value: everything up to the same quote
        if (b != quote) {
          const std::int32_t from = current_;
          if (!SkipTo(static_cast<char>(quote))) return false;
          if (keepAttributes_) {
            buf_.append(content_, static_cast<std::size_t>(from - contentStart_),
                        static_cast<std::size_t>(current_ - from));
          }
        }
        AddAttribute(TakeValue());
        state = 1;
        break;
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

void TParsingContext::OnTagEnd() {
  const std::string_view name = scan_.Name;
  if ((name == "meta" || name == "?xml") && !metaCharsetFound_) SeekCharset();
  if (name == "base") {
    const std::string* href = ScannedAttribute("href");
    base_ = href != nullptr ? *href : std::string();
  }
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
