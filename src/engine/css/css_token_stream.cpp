/*
 * Tokenizes its text once, in the constructor, and then answers queries from the resulting array
 * and a cursor. Whitespace tokens stay in the array, so a parser skips them itself before it calls
 * Expect, which looks at the token under the cursor only. Reading past the end gives an invalid
 * token; GetOrFail and Expect turn that into an exception.
 */
#include "engine/css/css_token_stream.h"

#include <algorithm>
#include <array>

#include "engine/css/css_balancing.h"
#include "foundation/exceptions.h"

namespace veq {
namespace {

// Compared with the text as written, so case matters and escapes are not resolved.
constexpr std::array<std::string_view, 18> kStrictExtendedCssNames = {"contains",
                                                                      "if-not",
                                                                      "matches-attr",
                                                                      "matches-css",
                                                                      "matches-property",
                                                                      "nth-ancestor",
                                                                      "remove",
                                                                      "upward",
                                                                      "xpath",
                                                                      "has-text",
                                                                      "matches-css-after",
                                                                      "matches-css-before",
                                                                      "matches-path",
                                                                      "min-text-length",
                                                                      "watch-attr",
                                                                      "-abp-contains",
                                                                      "-abp-has",
                                                                      "-abp-properties"};

constexpr std::string_view kEndOfInput = "end of input";

bool IsStrictExtendedCssName(std::string_view name) {
  return std::find(kStrictExtendedCssNames.begin(), kStrictExtendedCssNames.end(), name) !=
         kStrictExtendedCssNames.end();
}

}  // namespace

// FSource has to be filled first, since it is the text tokenized here and TextOf later cuts tokens
// out of it by offset. A pairing error leaves the constructor as an exception, so an existing
// stream holds only balanced text.
TCssTokenStream::TCssTokenStream(std::string_view source) : FSource(source) {
  TokenizeWithBalancedPairs(FSource, [this](TTokenType type, std::size_t start, std::size_t end,
                                            int balance, const TStopProc&) {
    FTokens.push_back(TCssTokenData{true, type, start, end, balance});
  });
}

TCssTokenData TCssTokenStream::GetToken(int index) const noexcept {
  // A negative index means the cursor, so a caller counting backwards has to stop at 0 itself.
  if (index < 0) index = FIndex;
  return index < GetLength() ? FTokens[static_cast<std::size_t>(index)] : TCssTokenData{};
}

TCssTokenData TCssTokenStream::GetOrFail(int index) const {
  const TCssTokenData token = GetToken(index);
  if (!token.IsValid) {
    throw VeqRulesException(std::string("Expected a token, but got '") + std::string(kEndOfInput) +
                            "'");
  }
  return token;
}

TCssTokenData TCssTokenStream::Advance() noexcept {
  if (IsEof()) return {};
  // From the last token this steps to GetLength(), the position IsEof recognises, and the answer
  // is invalid.
  ++FIndex;
  return GetToken();
}

TCssTokenData TCssTokenStream::Lookahead(int index) const noexcept {
  // 0 and negative values count as 1, so GetToken's special meaning of a negative index is not
  // reached from here.
  return GetToken(FIndex + std::max(index, 1));
}

TCssTokenData TCssTokenStream::LookbehindForNonWs() const noexcept {
  // Starts one before the cursor, or with the last token when the cursor is at the end.
  for (int i = std::min(FIndex, GetLength()) - 1; i >= 0; --i) {
    if (FTokens[static_cast<std::size_t>(i)].Type_ != TTokenType::ttWhitespace) {
      return FTokens[static_cast<std::size_t>(i)];
    }
  }
  return {};
}

void TCssTokenStream::SkipWhitespace() noexcept {
  while (!IsEof() && FTokens[static_cast<std::size_t>(FIndex)].Type_ == TTokenType::ttWhitespace) {
    ++FIndex;
  }
}

// The token under the cursor is examined too, so a cursor already on a match skips nothing. An
// opening token counts itself in its balance: a `{` outside other pairs is found with 1, not 0.
// For whitespace, `a`, whitespace, `b`, whitespace, `{` Skipped is 5 and SkippedTrimmed is 3 - 1 +
// 1 = 3.
TCssSkipUntilExtResult TCssTokenStream::SkipUntilExt(TTokenType type, int balance) noexcept {
  TCssSkipUntilExtResult result;
  int firstNonWs = -1;
  int lastNonWs = -1;
  for (; !IsEof(); ++FIndex) {
    const TCssTokenData& token = FTokens[static_cast<std::size_t>(FIndex)];
    if (token.Type_ != TTokenType::ttWhitespace) {
      if (token.Type_ == type && token.Balance == balance) break;
      if (firstNonWs < 0) firstNonWs = FIndex;
      lastNonWs = FIndex;
    }
    ++result.Skipped;
  }
  result.SkippedTrimmed = firstNonWs < 0 ? 0 : lastNonWs - firstNonWs + 1;
  return result;
}

// Checks type, then balance, then value, and the first failure decides the message. The value is
// compared with the source text, so `@MEDIA` does not meet `@media`. The cursor stays; the caller
// advances.
void TCssTokenStream::Expect(TTokenType type, const TCssTokenExpectationData& data) const {
  const TCssTokenData token = GetToken();
  const std::string expected = TokenTypeDisplayName(type);
  if (!token.IsValid) throw VeqRulesException(ExpectedButGotMessage(expected, kEndOfInput));
  if (token.Type_ != type) {
    throw VeqRulesException(ExpectedButGotMessage(expected, TokenTypeDisplayName(token.Type_)));
  }
  if (data.HasBalance && token.Balance != data.Balance) {
    throw VeqRulesException("Expected '" + expected + "' with balance '" +
                            std::to_string(data.Balance) + "', but got '" +
                            std::to_string(token.Balance) + "'");
  }
  if (data.HasValue && TextOf(token) != data.Value) {
    throw VeqRulesException("Expected '" + expected + "' with value '" + data.Value +
                            "', but got '" + std::string(TextOf(token)) + "'");
  }
}

int TCssTokenStream::GetBalance(int index) const noexcept { return GetToken(index).Balance; }

bool TCssTokenStream::HasAnySelectorExtendedCssNodeStrict() const {
  for (std::size_t i = 0; i < FTokens.size(); ++i) {
    const TCssTokenData& token = FTokens[i];
    if (token.Type_ == TTokenType::ttFunction) {
      std::string_view name = TextOf(token);
      // The tokenizer includes the parenthesis in a function token, so the name is never empty
      // before this cut.
      name.remove_suffix(1);  // "("
      if (IsStrictExtendedCssName(name)) return true;
    } else if (token.Type_ == TTokenType::ttOpenSquareBracket) {
      std::size_t next = i + 1;
      while (next < FTokens.size() && FTokens[next].Type_ == TTokenType::ttWhitespace) ++next;
      if (next < FTokens.size() && FTokens[next].Type_ == TTokenType::ttIdent) {
        const std::string_view attribute = TextOf(FTokens[next]);
        if (attribute.starts_with("-ext-") || attribute.starts_with("-abp")) return true;
      }
    }
  }
  return false;
}

// The view points into FSource and is valid only while the stream lives unchanged.
std::string_view TCssTokenStream::TextOf(const TCssTokenData& token) const noexcept {
  return std::string_view(FSource).substr(token.Start, token.AEnd - token.Start);
}

}  // namespace veq
