// CSS through the tokenizers, the validator and the CSS-injection body parser: tokens come in
// order within the text, and a printed injection body reads back to the same text.

#include <string>

#include "engine/css/css_balancing.h"
#include "engine/css/css_extended_tokenizer.h"
#include "engine/css/css_injection_body.h"
#include "engine/css/css_validator.h"
#include "foundation/exceptions.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq;
  const std::string_view css(reinterpret_cast<const char*>(data), size);

  std::size_t last = 0;
  TokenizeExtended(css, [&](TTokenType, std::size_t start, std::size_t end, const TStopProc&) {
    fuzz::Require(start >= last && start <= end && end <= css.size(), "tokens in order");
    last = end;
  });
  try {
    TokenizeWithBalancedPairs(
        css, [](TTokenType, std::size_t, std::size_t, int balance, const TStopProc&) {
          fuzz::Require(balance >= 0, "a balance never drops below zero");
        });
  } catch (const VeqRulesException&) {
  }
  TCssValidator::ValidateSelectorList(css);
  TCssValidator::ValidateDeclarationList(css);

  try {
    const std::string printed = PrintAdgCssInjectionBody(ParseAdgCssInjectionBody(css));
    std::string again;
    try {
      again = PrintAdgCssInjectionBody(ParseAdgCssInjectionBody(printed));
    } catch (const VeqRulesException&) {
      fuzz::Require(false, "a printed injection body parses");
    }
    fuzz::Require(again == printed, "a printed injection body prints as itself");
  } catch (const VeqRulesException&) {
  }
  return 0;
}
