/*
 * Runs the extended tokenizer and keeps a stack of the closing types still owed: an opening token
 * pushes one, a matching closing token pops it, and the stack's size is the balance passed on. A
 * mismatch stops the run and is kept as text; its exception is raised after the tokenizer has
 * returned, as is the one for a pair left open.
 */
#include "engine/css/css_balancing.h"

#include <string>
#include <vector>

#include "engine/css/css_extended_tokenizer.h"
#include "foundation/exceptions.h"

namespace veq {
namespace {

// The closing type an opening type needs; ttEof for a type that opens nothing.
TTokenType ClosingTypeOf(TTokenType type) {
  switch (type) {
    case TTokenType::ttFunction:
    case TTokenType::ttOpenParenthesis:
      return TTokenType::ttCloseParenthesis;
    case TTokenType::ttOpenSquareBracket:
      return TTokenType::ttCloseSquareBracket;
    case TTokenType::ttOpenCurlyBracket:
      return TTokenType::ttCloseCurlyBracket;
    default:
      return TTokenType::ttEof;
  }
}

bool IsClosingType(TTokenType type) {
  return type == TTokenType::ttCloseParenthesis || type == TTokenType::ttCloseSquareBracket ||
         type == TTokenType::ttCloseCurlyBracket;
}

}  // namespace

void TokenizeWithBalancedPairs(std::string_view source, const TOnBalancedTokenCallback& onToken,
                               const TOnErrorCallback& onError,
                               const TFunctionHandlers* extraHandlers) {
  std::vector<TTokenType> needed;
  std::string error;
  TokenizeExtended(
      source,
      [&](TTokenType type, std::size_t start, std::size_t end, const TStopProc& stop) {
        if (const TTokenType closing = ClosingTypeOf(type); closing != TTokenType::ttEof) {
          needed.push_back(closing);
        } else if (IsClosingType(type)) {
          if (needed.empty() || needed.back() != type) {
            error = ExpectedButGotMessage(
                needed.empty() ? "<unknown-token>" : TokenTypeDisplayName(needed.back()),
                TokenTypeDisplayName(type));
            stop();
            return;
          }
          needed.pop_back();
        }
        // The size is read after the push or pop: `f(a)` gives 1 for `f(`, 1 for `a` and 0 for
        // `)`.
        if (onToken) onToken(type, start, end, static_cast<int>(needed.size()), stop);
      },
      onError, extraHandlers);
  // Goes before the check for open pairs, since a mismatch leaves the stack as it was: for `(]`
  // the message would otherwise blame the end of input.
  if (!error.empty()) throw VeqRulesException(error);
  if (!needed.empty()) {
    throw VeqRulesException(
        ExpectedButGotMessage(TokenTypeDisplayName(needed.back()), "end of input"));
  }
}

}  // namespace veq
