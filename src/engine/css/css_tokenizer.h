#pragma once
// The CSS tokenizer: cuts a CSS text into the tokens of CSS Syntax Level 3 and reports each one as
// a type and a byte span of the source, building no token values. Everything that checks or
// parses cosmetic CSS stands on it. It differs from the standard where the rule syntax needs it:
// comments are tokens, the input is not preprocessed (CR, FF, CR LF and NUL stay where they are),
// an escape takes the character after the backslash and then up to seven hex digits, and function
// handlers may take over the argument of named functions (the extended syntax).
//
// The tokenizer reads UTF-8 bytes in one forward pass, without recursion, and never reads past the
// end; offsets are byte offsets. Every byte from 0x80 up counts as an ident code point, so a
// multi-byte character stays whole inside a token and the bytes of an invalid sequence behave like
// the replacement character a browser decodes them to. A leading byte-order mark is skipped.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "engine/css/css_token_type.h"

namespace veq {

class TCssTokenizerContext;

// Ends the tokenization after the current token.
using TStopProc = std::function<void()>;
// One token: its type and its span [start, end) in the source.
using TOnTokenCallback =
    std::function<void(TTokenType type, std::size_t start, std::size_t end, const TStopProc& stop)>;
// A tokenization error with the span it concerns. Errors never stop the tokenization.
using TOnErrorCallback =
    std::function<void(std::string_view message, std::size_t start, std::size_t end)>;
// Takes over after a function token of its name has been reported and its "(" consumed.
using TTokenizerContextFunction = std::function<void(TCssTokenizerContext& context)>;
// Function handlers by the CssNameHash of the function name.
using TFunctionHandlers = std::unordered_map<std::uint32_t, TTokenizerContextFunction>;

// The name hash that tells function names apart: h = (c or 32) xor (h * 33) from 5381 over the
// bytes, wrapping in 32 bits. Or-ing 32 folds ASCII upper case, so "URL" hashes like "url".
std::uint32_t CssNameHash(std::string_view name) noexcept;

// Whether the text begins with a byte-order mark, which the tokenizer skips there (and only there).
bool StartsWithByteOrderMark(std::string_view source) noexcept;

// Tokenizes `source`, reporting every token in order; errors go to `onError` when one is given.
void Tokenize(std::string_view source, const TOnTokenCallback& onToken,
              const TOnErrorCallback& onError = {},
              const TFunctionHandlers* functionHandlers = nullptr);

// The state of one run, handed to function handlers. Codes are byte values; reading at the end
// gives kEndMark and reading before the start or beyond the end gives kOutside.
class TCssTokenizerContext {
 public:
  static constexpr int kEndMark = -1;
  static constexpr int kOutside = -2;

  // The callbacks and the handler table must outlive the context.
  TCssTokenizerContext(std::string_view source, const TOnTokenCallback& onToken,
                       const TOnErrorCallback& onError, const TFunctionHandlers* functionHandlers);
  TCssTokenizerContext(const TCssTokenizerContext&) = delete;
  TCssTokenizerContext& operator=(const TCssTokenizerContext&) = delete;

  int Code() const noexcept { return GetRelativeCode(0); }
  int PrevCode() const noexcept { return GetRelativeCode(-1); }
  int NextCode() const noexcept { return GetRelativeCode(1); }
  int GetRelativeCode(std::ptrdiff_t relativeOffset) const noexcept;

  std::size_t GetOffset() const noexcept { return FCursor; }
  bool IsEof() const noexcept { return FCursor >= FSource.size(); }
  void Stop() noexcept { FCursor = FSource.size(); }
  // Moves the cursor `n` bytes on, never beyond the end.
  void ConsumeCodePoint(std::size_t n = 1) noexcept;
  // The length in bytes of the character at the cursor: a whole UTF-8 sequence, 1 for a byte
  // that starts none, 0 at the end.
  std::size_t CodePointLength() const noexcept;

  // The first code at or after the cursor that is not whitespace, without moving.
  int GetNextNonWsCode() const noexcept;
  void ConsumeWhitespace() noexcept;
  // One whitespace character; CR LF counts as one.
  void ConsumeSingleWhitespace() noexcept;
  // Up to and including the next "*/"; to the end when there is none (then false).
  bool ConsumeUntilCommentEnd() noexcept;
  // Reports the character at the cursor as a token of `type` and moves past it.
  void ConsumeTrivialToken(TTokenType type);

  // The name hash of the source from `start` to the cursor.
  std::uint32_t GetHashFrom(std::size_t start) const noexcept;
  // The handler for a name hash, or nullptr.
  const TTokenizerContextFunction* GetFunctionHandler(std::uint32_t hash) const;

  void ReportToken(TTokenType type, std::size_t start, std::size_t end) const;
  void ReportError(std::string_view message, std::size_t start, std::size_t end) const;

 private:
  std::string_view FSource;
  std::size_t FCursor;
  const TOnTokenCallback& FOnToken;
  const TOnErrorCallback& FOnError;
  const TStopProc FStopProc;
  const TFunctionHandlers* FFunctionHandlers;
};

}  // namespace veq
