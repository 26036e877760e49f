/*
 * Splits CSS text into tokens in one forward pass, handing each to a callback as a type with byte
 * offsets. Tokenize loops over ConsumeToken, which picks a consumer by the first character and up
 * to three more; the consumer moves the context's cursor and reports what it passed. The context
 * holds that cursor, the callbacks and the function handlers, and the handlers work on the same
 * context. Errors are reported beside the tokens and do not end the pass, so malformed input still
 * yields tokens.
 */
#include "engine/css/css_tokenizer.h"

#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

// Has to follow CssNameHash: if the hash function changed and this did not, `url(` would be
// reported as an ordinary function and its argument read as CSS.
constexpr std::uint32_t kUrlHash = 193422222;  // CssNameHash("url")

constexpr std::string_view kInvalidEscape = "Invalid escape sequence.";
constexpr std::string_view kUnterminatedComment = "Unterminated comment.";
constexpr std::string_view kEofInEscape =
    "Unexpected end of file while parsing escaped code point.";
constexpr std::string_view kEofInString = "Unexpected end of file while parsing string token.";
constexpr std::string_view kNewlineInString = "Unexpected newline while parsing string token.";
constexpr std::string_view kEofInUrl = "Unexpected end of file while parsing URL.";
constexpr std::string_view kBadCharInUrl = "Unexpected character in URL.";

// Escapes take the character after the backslash and then up to this many hex digits.
constexpr int kMaxEscapeHexDigits = 7;

bool IsWhitespace(int c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool IsNewline(int c) { return c == '\n' || c == '\f' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Codes are bytes, not decoded characters, so each byte of a UTF-8 sequence outside ASCII passes
// and a name is read byte by byte.
bool IsIdentStart(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool IsIdentCodePoint(int c) { return IsIdentStart(c) || IsDigit(c) || c == '-'; }
bool IsNonPrintable(int c) {
  return (c >= 0 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}
// A backslash before the end of the input is a valid escape too.
bool IsValidEscape(int first, int second) { return first == '\\' && !IsNewline(second); }

// A hyphen alone is not enough: `-a` and `--` begin a name, `-1` does not.
bool StartsIdentSequence(int c1, int c2, int c3) {
  if (c1 == '-') return IsIdentStart(c2) || c2 == '-' || IsValidEscape(c2, c3);
  if (IsIdentStart(c1)) return true;
  return IsValidEscape(c1, c2);
}

bool StartsNumber(int c1, int c2, int c3) {
  if (c1 == '+' || c1 == '-') return IsDigit(c2) || (c2 == '.' && IsDigit(c3));
  if (c1 == '.') return IsDigit(c2);
  return IsDigit(c1);
}

// Runs where an escape starts to be read: consumes one character, then up to seven hex digits
// and one whitespace when a hex digit follows that character, whatever the character was.
void ConsumeEscapedCodePoint(TCssTokenizerContext& ctx, std::size_t escapeStart) {
  ctx.ConsumeCodePoint();
  if (IsHexDigit(ctx.Code())) {
    for (int i = 0; i < kMaxEscapeHexDigits && IsHexDigit(ctx.Code()); ++i) ctx.ConsumeCodePoint();
    ctx.ConsumeSingleWhitespace();
  }
  if (ctx.IsEof()) ctx.ReportError(kEofInEscape, escapeStart, ctx.GetOffset());
}

// The cursor is on a backslash that forms a valid escape.
void ConsumeEscape(TCssTokenizerContext& ctx) {
  const std::size_t escapeStart = ctx.GetOffset();
  ctx.ConsumeCodePoint();
  ConsumeEscapedCodePoint(ctx, escapeStart);
}

// May consume nothing, so callers check the start of the name first. Escapes are passed over, not
// resolved; the token keeps its text as written.
void ConsumeIdentSequence(TCssTokenizerContext& ctx) {
  while (true) {
    const int c = ctx.Code();
    if (IsIdentCodePoint(c)) {
      ctx.ConsumeCodePoint();
    } else if (IsValidEscape(c, ctx.NextCode())) {
      ConsumeEscape(ctx);
    } else {
      return;
    }
  }
}

void ConsumeDigits(TCssTokenizerContext& ctx) {
  while (IsDigit(ctx.Code())) ctx.ConsumeCodePoint();
}

void ConsumeNumericToken(TCssTokenizerContext& ctx) {
  const std::size_t start = ctx.GetOffset();
  if (ctx.Code() == '+' || ctx.Code() == '-') ctx.ConsumeCodePoint();
  ConsumeDigits(ctx);
  // A point without a digit after it stays out: `1.` is the number `1` and then a delim.
  if (ctx.Code() == '.' && IsDigit(ctx.NextCode())) {
    ctx.ConsumeCodePoint(2);
    ConsumeDigits(ctx);
  }
  // The exponent is taken only when a digit follows, after a sign or directly; otherwise the `e`
  // is left to start a unit, so `1e3` is a number and `1em` a dimension.
  if (ctx.Code() == 'e' || ctx.Code() == 'E') {
    const int next = ctx.NextCode();
    if (IsDigit(next)) {
      ctx.ConsumeCodePoint(2);
      ConsumeDigits(ctx);
    } else if ((next == '+' || next == '-') && IsDigit(ctx.GetRelativeCode(2))) {
      ctx.ConsumeCodePoint(3);
      ConsumeDigits(ctx);
    }
  }
  if (StartsIdentSequence(ctx.Code(), ctx.NextCode(), ctx.GetRelativeCode(2))) {
    ConsumeIdentSequence(ctx);
    ctx.ReportToken(TTokenType::ttDimension, start, ctx.GetOffset());
  } else if (ctx.Code() == '%') {
    ctx.ConsumeCodePoint();
    ctx.ReportToken(TTokenType::ttPercentage, start, ctx.GetOffset());
  } else {
    ctx.ReportToken(TTokenType::ttNumber, start, ctx.GetOffset());
  }
}

// What is left of a bad URL, up to and including its ")".
void ConsumeBadUrlRemnants(TCssTokenizerContext& ctx) {
  while (!ctx.IsEof()) {
    if (ctx.Code() == ')') {
      // The parenthesis goes into the ttBadUrl token; reported alone, it would be a closing token
      // without an opening one.
      ctx.ConsumeCodePoint();
      return;
    }
    if (ctx.NextCode() == '\\' && IsValidEscape('\\', ctx.GetRelativeCode(2))) {
      ctx.ConsumeCodePoint();
      ConsumeEscapedCodePoint(ctx, ctx.GetOffset());
    }
    ctx.ConsumeCodePoint();
  }
}

// The cursor must still be on the offending character, as the error covers that one alone while
// the token starts at the name. For `url(a b)` the error is at `b` and the token is the whole
// text.
void ConsumeBadUrl(TCssTokenizerContext& ctx, std::size_t start) {
  const std::size_t at = ctx.GetOffset();
  ctx.ReportError(kBadCharInUrl, at, at + ctx.CodePointLength());
  ConsumeBadUrlRemnants(ctx);
  ctx.ReportToken(TTokenType::ttBadUrl, start, ctx.GetOffset());
}

// After "url(" with an unquoted argument; the token starts at the name.
void ConsumeUrlToken(TCssTokenizerContext& ctx, std::size_t start) {
  ctx.ConsumeWhitespace();
  while (true) {
    const int c = ctx.Code();
    if (c == ')') {
      ctx.ConsumeCodePoint();
      break;
    }
    if (ctx.IsEof()) {
      ctx.ReportError(kEofInUrl, start, ctx.GetOffset());
      break;
    }
    // Whitespace after the address may only stand before the `)` or the end of the input; another
    // character after it makes the URL bad.
    if (IsWhitespace(c)) {
      ctx.ConsumeWhitespace();
      if (ctx.Code() == ')') {
        ctx.ConsumeCodePoint();
      } else if (ctx.IsEof()) {
        ctx.ReportError(kEofInUrl, start, ctx.GetOffset());
      } else {
        return ConsumeBadUrl(ctx, start);
      }
      break;
    }
    if (c == '"' || c == '\'' || c == '(' || IsNonPrintable(c)) return ConsumeBadUrl(ctx, start);
    if (c == '\\') {
      if (!IsValidEscape(c, ctx.NextCode())) return ConsumeBadUrl(ctx, start);
      // The escape is taken whole, so that `\)` does not end the URL.
      ConsumeEscape(ctx);
      continue;
    }
    ctx.ConsumeCodePoint();
  }
  ctx.ReportToken(TTokenType::ttUrl, start, ctx.GetOffset());
}

void ConsumeIdentLikeToken(TCssTokenizerContext& ctx) {
  const std::size_t start = ctx.GetOffset();
  ConsumeIdentSequence(ctx);
  if (ctx.Code() != '(') {
    ctx.ReportToken(TTokenType::ttIdent, start, ctx.GetOffset());
    return;
  }
  // Taken before the parenthesis is consumed, as the hash covers everything from `start` to the
  // cursor. The name is hashed as written, without resolving escapes.
  const std::uint32_t hash = ctx.GetHashFrom(start);
  ctx.ConsumeCodePoint();
  if (hash == kUrlHash) {
    const int c = ctx.GetNextNonWsCode();
    // `url("a")` gives a function token and leaves the string and the `)` to the main loop.
    // Unquoted, the name, argument and parentheses become one token. On either path no handler is
    // looked up.
    if (c == '"' || c == '\'') {
      ctx.ReportToken(TTokenType::ttFunction, start, ctx.GetOffset());
    } else {
      ConsumeUrlToken(ctx, start);
    }
    return;
  }
  // Reported before the handler runs, so that the tokens it reports for the argument come after
  // it. What the handler leaves unread is taken up by the main loop.
  ctx.ReportToken(TTokenType::ttFunction, start, ctx.GetOffset());
  if (const TTokenizerContextFunction* handler = ctx.GetFunctionHandler(hash)) (*handler)(ctx);
}

void ConsumeStringToken(TCssTokenizerContext& ctx) {
  const std::size_t start = ctx.GetOffset();
  const int quote = ctx.Code();
  ctx.ConsumeCodePoint();
  TTokenType type = TTokenType::ttString;
  while (true) {
    const int c = ctx.Code();
    if (c == quote) {
      ctx.ConsumeCodePoint();
      break;
    }
    if (ctx.IsEof()) {
      ctx.ReportError(kEofInString, start, ctx.GetOffset());
      break;
    }
    if (IsNewline(c)) {
      // Unlike the standard, the newline belongs to the bad string.
      ctx.ConsumeSingleWhitespace();
      ctx.ReportError(kNewlineInString, start, ctx.GetOffset());
      type = TTokenType::ttBadString;
      break;
    }
    if (c == '\\') {
      const int next = ctx.NextCode();
      if (next == TCssTokenizerContext::kEndMark) {
        ctx.ConsumeCodePoint();
        ctx.ReportError(kEofInString, start, ctx.GetOffset());
        break;
      }
      // An escaped line end continues the string. CR LF is taken as one, since an LF left over
      // would break the string.
      if (IsNewline(next)) {
        ctx.ConsumeCodePoint();
        ctx.ConsumeSingleWhitespace();
      } else {
        ConsumeEscape(ctx);
      }
      continue;
    }
    ctx.ConsumeCodePoint();
  }
  ctx.ReportToken(type, start, ctx.GetOffset());
}

void ConsumeComment(TCssTokenizerContext& ctx) {
  const std::size_t start = ctx.GetOffset();
  ctx.ConsumeCodePoint(2);
  if (!ctx.ConsumeUntilCommentEnd()) ctx.ReportError(kUnterminatedComment, start, ctx.GetOffset());
  ctx.ReportToken(TTokenType::ttComment, start, ctx.GetOffset());
}

// A one-character prefix ("#" or "@") and an ident sequence.
void ConsumePrefixedIdent(TCssTokenizerContext& ctx, TTokenType type) {
  const std::size_t start = ctx.GetOffset();
  ctx.ConsumeCodePoint();
  ConsumeIdentSequence(ctx);
  ctx.ReportToken(type, start, ctx.GetOffset());
}

void ConsumeFixedToken(TCssTokenizerContext& ctx, TTokenType type, std::size_t length) {
  const std::size_t start = ctx.GetOffset();
  ctx.ConsumeCodePoint(length);
  ctx.ReportToken(type, start, ctx.GetOffset());
}

// Each branch has to consume at least one character, since Tokenize calls this until the input is
// used up and would otherwise not stop.
void ConsumeToken(TCssTokenizerContext& ctx) {
  const int c = ctx.Code();
  const int next = ctx.NextCode();
  switch (c) {
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ': {
      const std::size_t start = ctx.GetOffset();
      ctx.ConsumeWhitespace();
      ctx.ReportToken(TTokenType::ttWhitespace, start, ctx.GetOffset());
      return;
    }
    case '"':
    case '\'':
      return ConsumeStringToken(ctx);
    case '#':
      // A digit will do here as well: `#1a` is a hash, while `@1a` is a delim followed by a
      // dimension.
      if (IsIdentCodePoint(next) || IsValidEscape(next, ctx.GetRelativeCode(2))) {
        return ConsumePrefixedIdent(ctx, TTokenType::ttHash);
      }
      return ctx.ConsumeTrivialToken(TTokenType::ttDelim);
    case '(':
      return ctx.ConsumeTrivialToken(TTokenType::ttOpenParenthesis);
    case ')':
      return ctx.ConsumeTrivialToken(TTokenType::ttCloseParenthesis);
    case ',':
      return ctx.ConsumeTrivialToken(TTokenType::ttComma);
    case ':':
      return ctx.ConsumeTrivialToken(TTokenType::ttColon);
    case ';':
      return ctx.ConsumeTrivialToken(TTokenType::ttSemicolon);
    case '[':
      return ctx.ConsumeTrivialToken(TTokenType::ttOpenSquareBracket);
    case ']':
      return ctx.ConsumeTrivialToken(TTokenType::ttCloseSquareBracket);
    case '{':
      return ctx.ConsumeTrivialToken(TTokenType::ttOpenCurlyBracket);
    case '}':
      return ctx.ConsumeTrivialToken(TTokenType::ttCloseCurlyBracket);
    case '+':
    case '.':
      if (StartsNumber(c, next, ctx.GetRelativeCode(2))) return ConsumeNumericToken(ctx);
      return ctx.ConsumeTrivialToken(TTokenType::ttDelim);
    case '-':
      if (StartsNumber(c, next, ctx.GetRelativeCode(2))) return ConsumeNumericToken(ctx);
      // Has to come before the name check, which `--` passes: `-->` would be read as a name.
      if (next == '-' && ctx.GetRelativeCode(2) == '>') {
        return ConsumeFixedToken(ctx, TTokenType::ttCdc, 3);
      }
      if (StartsIdentSequence(c, next, ctx.GetRelativeCode(2))) return ConsumeIdentLikeToken(ctx);
      return ctx.ConsumeTrivialToken(TTokenType::ttDelim);
    case '/':
      if (next == '*') return ConsumeComment(ctx);
      return ctx.ConsumeTrivialToken(TTokenType::ttDelim);
    case '<':
      if (next == '!' && ctx.GetRelativeCode(2) == '-' && ctx.GetRelativeCode(3) == '-') {
        return ConsumeFixedToken(ctx, TTokenType::ttCdo, 4);
      }
      return ctx.ConsumeTrivialToken(TTokenType::ttDelim);
    case '@':
      if (StartsIdentSequence(next, ctx.GetRelativeCode(2), ctx.GetRelativeCode(3))) {
        return ConsumePrefixedIdent(ctx, TTokenType::ttAtKeyword);
      }
      return ctx.ConsumeTrivialToken(TTokenType::ttDelim);
    case '\\':
      if (IsValidEscape(c, next)) return ConsumeIdentLikeToken(ctx);
      // Reached only before a line end, which is left to become the next token.
      ctx.ReportError(kInvalidEscape, ctx.GetOffset(), ctx.GetOffset() + 1);
      return ctx.ConsumeTrivialToken(TTokenType::ttDelim);
    default:
      if (IsDigit(c)) return ConsumeNumericToken(ctx);
      if (IsIdentStart(c)) return ConsumeIdentLikeToken(ctx);
      return ctx.ConsumeTrivialToken(TTokenType::ttDelim);
  }
}

}  // namespace

bool StartsWithByteOrderMark(std::string_view source) noexcept {
  // U+FEFF, and U+FFFE as the same mark read in the other byte order.
  return source.starts_with("\xEF\xBB\xBF") || source.starts_with("\xEF\xBF\xBE");
}

// The `| 32` turns ASCII capitals into small letters, and the unsigned arithmetic wraps at 32
// bits. For "u", 5381 * 33 is 177573, and xor with 117 gives 177616. The empty name gives 5381.
std::uint32_t CssNameHash(std::string_view name) noexcept {
  std::uint32_t h = 5381;
  for (const char c : name) h = (static_cast<unsigned char>(c) | 32u) ^ (h * 33u);
  return h;
}

void Tokenize(std::string_view source, const TOnTokenCallback& onToken,
              const TOnErrorCallback& onError, const TFunctionHandlers* functionHandlers) {
  TCssTokenizerContext ctx(source, onToken, onError, functionHandlers);
  while (!ctx.IsEof()) ConsumeToken(ctx);
}

// Both marks take three bytes, hence the start at 3; offsets still count from the beginning of
// `source`. FStopProc holds the address of this context, so the context has to stay where it was
// built.
TCssTokenizerContext::TCssTokenizerContext(std::string_view source, const TOnTokenCallback& onToken,
                                           const TOnErrorCallback& onError,
                                           const TFunctionHandlers* functionHandlers)
    : FSource(source),
      FCursor(StartsWithByteOrderMark(source) ? 3 : 0),
      FOnToken(onToken),
      FOnError(onError),
      FStopProc([this] { Stop(); }),
      FFunctionHandlers(functionHandlers) {}

// Two sentinels tell the position just behind the text from those outside it. With `ab` and the
// cursor on `b`, 0 gives `b`, -1 gives `a`, 1 gives kEndMark and 2 gives kOutside. The cast keeps
// bytes of 0x80 and above positive, which IsIdentStart counts on.
int TCssTokenizerContext::GetRelativeCode(std::ptrdiff_t relativeOffset) const noexcept {
  const auto size = static_cast<std::ptrdiff_t>(FSource.size());
  const std::ptrdiff_t index = static_cast<std::ptrdiff_t>(FCursor) + relativeOffset;
  if (index < 0 || index > size) return kOutside;
  if (index == size) return kEndMark;
  return static_cast<unsigned char>(FSource[static_cast<std::size_t>(index)]);
}

// Counts bytes and stops at the end: with 5 bytes and the cursor at 3, taking 4 gives 5. Comparing
// with what is left avoids an overflowing sum, but needs a cursor that is not past the end.
void TCssTokenizerContext::ConsumeCodePoint(std::size_t n) noexcept {
  FCursor = n < FSource.size() - FCursor ? FCursor + n : FSource.size();
}

std::size_t TCssTokenizerContext::CodePointLength() const noexcept {
  if (IsEof()) return 0;
  char32_t cp;
  const std::size_t length = DecodeUtf8(FSource, FCursor, cp);
  // A length of 0 from the decoder becomes 1, so a loop that advances by this length keeps moving
  // through bytes that are not UTF-8.
  return length == 0 ? 1 : length;
}

// Looks ahead without moving, so the caller can still report the whitespace as a token of its own.
int TCssTokenizerContext::GetNextNonWsCode() const noexcept {
  std::size_t i = FCursor;
  while (i < FSource.size() && IsWhitespace(static_cast<unsigned char>(FSource[i]))) ++i;
  return i < FSource.size() ? static_cast<unsigned char>(FSource[i]) : kEndMark;
}

void TCssTokenizerContext::ConsumeWhitespace() noexcept {
  while (IsWhitespace(Code())) ++FCursor;
}

void TCssTokenizerContext::ConsumeSingleWhitespace() noexcept {
  if (Code() == '\r' && NextCode() == '\n') {
    FCursor += 2;
  } else if (IsWhitespace(Code())) {
    ++FCursor;
  }
}

bool TCssTokenizerContext::ConsumeUntilCommentEnd() noexcept {
  const std::size_t end = FCursor < FSource.size() ? FSource.find("*/", FCursor) : FSource.npos;
  if (end == FSource.npos) {
    FCursor = FSource.size();
    return false;
  }
  FCursor = end + 2;
  return true;
}

void TCssTokenizerContext::ConsumeTrivialToken(TTokenType type) {
  const std::size_t start = FCursor;
  ConsumeCodePoint();
  ReportToken(type, start, FCursor);
}

// An empty range hashes as the empty name; the test also keeps the subtraction from wrapping.
std::uint32_t TCssTokenizerContext::GetHashFrom(std::size_t start) const noexcept {
  return start < FCursor ? CssNameHash(FSource.substr(start, FCursor - start)) : CssNameHash({});
}

// The pointer refers into the caller's map, which therefore has to stay unchanged during the pass.
// Null means that the argument is read as ordinary CSS.
const TTokenizerContextFunction* TCssTokenizerContext::GetFunctionHandler(
    std::uint32_t hash) const {
  if (FFunctionHandlers == nullptr) return nullptr;
  const auto found = FFunctionHandlers->find(hash);
  return found != FFunctionHandlers->end() ? &found->second : nullptr;
}

void TCssTokenizerContext::ReportToken(TTokenType type, std::size_t start, std::size_t end) const {
  if (FOnToken) FOnToken(type, start, end, FStopProc);
}

void TCssTokenizerContext::ReportError(std::string_view message, std::size_t start,
                                       std::size_t end) const {
  if (FOnError) FOnError(message, start, end);
}

}  // namespace veq
