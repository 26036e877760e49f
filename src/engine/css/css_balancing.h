#pragma once
// The balanced tokenizer: the extended tokenizer plus a check that parentheses (function tokens
// included), square brackets and curly brackets pair up, and the nesting depth of every token.
// Brackets inside the raw arguments of extended pseudo-classes are not counted.

#include <cstddef>
#include <functional>
#include <string_view>

#include "engine/css/css_tokenizer.h"

namespace veq {

// A token with its balance: the number of pairs open after it (an opening token counts itself,
// a closing token no longer counts its pair).
using TOnBalancedTokenCallback = std::function<void(
    TTokenType type, std::size_t start, std::size_t end, int balance, const TStopProc& stop)>;

// Raises VeqRulesException at a closing token that does not close the innermost open pair
// ("Expected '<)-token>', but got '<]-token>'", with "<unknown-token>" when none is open), or at
// the end while a pair is open ("... but got 'end of input'"). The offending token is not passed
// on.
void TokenizeWithBalancedPairs(std::string_view source, const TOnBalancedTokenCallback& onToken,
                               const TOnErrorCallback& onError = {},
                               const TFunctionHandlers* extraHandlers = nullptr);

}  // namespace veq
