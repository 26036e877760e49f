#pragma once
// The balanced tokens of one CSS text in an array, with a cursor and the look-ahead, skip and
// expect operations of a small recursive-descent parser (the CSS-injection body parser, the rule
// converter). The stream never changes its tokens; it belongs to one caller.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/css/css_token_type.h"

namespace veq {

// One token; an invalid token (IsValid false) stands for "no token" and carries nothing else.
struct TCssTokenData {
  bool IsValid = false;
  TTokenType Type_ = TTokenType::ttEof;
  std::size_t Start = 0;
  std::size_t AEnd = 0;  // exclusive
  int Balance = 0;
};

// What Expect checks besides the type.
struct TCssTokenExpectationData {
  bool HasBalance = false;
  int Balance = 0;
  bool HasValue = false;
  std::string Value;
};

struct TCssSkipUntilExtResult {
  int Skipped = 0;         // tokens passed over
  int SkippedTrimmed = 0;  // from the first to the last non-whitespace token passed over
};

class TCssTokenStream {
 public:
  // Tokenizes with TokenizeWithBalancedPairs (tokenizer errors dropped); a pairing error raises
  // VeqRulesException.
  explicit TCssTokenStream(std::string_view source);

  int GetLength() const noexcept { return static_cast<int>(FTokens.size()); }
  // No token under the cursor any more.
  bool IsEof() const noexcept { return FIndex >= GetLength(); }
  // The token at `index`, at the cursor when `index` is negative; invalid outside the array.
  TCssTokenData GetToken(int index = -1) const noexcept;
  // As GetToken; no token raises "Expected a token, but got 'end of input'".
  TCssTokenData GetOrFail(int index = -1) const;
  // Moves on by one and answers the token now under the cursor; at the end it stays and answers
  // an invalid token.
  TCssTokenData Advance() noexcept;
  // The token `index` places after the cursor (at least one), without moving.
  TCssTokenData Lookahead(int index = 1) const noexcept;
  // The nearest token before the cursor that is not whitespace.
  TCssTokenData LookbehindForNonWs() const noexcept;
  void SkipWhitespace() noexcept;
  // Passes over tokens up to the first one of `type` with `balance` (whitespace never matches)
  // and leaves the cursor on it, or at the end when there is none.
  TCssSkipUntilExtResult SkipUntilExt(TTokenType type, int balance) noexcept;
  // Raises VeqRulesException unless the token under the cursor is of `type` and meets `data`.
  void Expect(TTokenType type, const TCssTokenExpectationData& data = {}) const;
  // The balance of the token at `index` (the cursor when negative); 0 outside the array.
  int GetBalance(int index = -1) const noexcept;
  // True when the text uses a pseudo-class or attribute that only the strict extended syntax
  // knows: a function of one of the strict names, or "[" followed by "-ext-..." or "-abp...".
  bool HasAnySelectorExtendedCssNodeStrict() const;

 private:
  std::string_view TextOf(const TCssTokenData& token) const noexcept;

  std::string FSource;
  std::vector<TCssTokenData> FTokens;
  int FIndex = 0;
};

}  // namespace veq
