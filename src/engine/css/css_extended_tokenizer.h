#pragma once
// The extended tokenizer: the CSS tokenizer with handlers for the extended pseudo-classes whose
// argument is not CSS (text to search for, a regular expression, a style declaration, an XPath
// expression). Such an argument is reported as one ttDelim per character, up to the ")" that
// closes the function, so nothing inside it is read as CSS; a quoted argument is tokenized
// normally. Handlers go by the case-folding name hash, so ":Contains(" counts as ":contains(".

#include <string_view>

#include "engine/css/css_tokenizer.h"

namespace veq {

// Tokenizes with the built-in handlers; `extraHandlers` are added to them for this call and
// replace a built-in handler of the same hash.
void TokenizeExtended(std::string_view source, const TOnTokenCallback& onToken,
                      const TOnErrorCallback& onError = {},
                      const TFunctionHandlers* extraHandlers = nullptr);

}  // namespace veq
