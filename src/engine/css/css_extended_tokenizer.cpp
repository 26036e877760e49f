/*
 * Adds raw-argument handling to the CSS tokenizer through function handlers, which run right after
 * the function token of a matching name is reported. A handler walks an unquoted argument, reports
 * its characters itself and leaves the cursor on the closing parenthesis for the main loop. The
 * built-in table is shared between calls; a call with extra handlers works on its own merged copy.
 */
#include "engine/css/css_extended_tokenizer.h"

#include <array>

namespace veq {
namespace {

// The argument of an extended pseudo-class as raw text. Parentheses count towards the closing
// ")" unless a backslash stands right before them; in a quote-aware argument (XPath) they do not
// count inside double-quoted strings either.
void ConsumeRawArgument(TCssTokenizerContext& ctx, bool quoteAware) {
  const int first = ctx.GetNextNonWsCode();
  if (first == '"' || first == '\'') {
    const std::size_t start = ctx.GetOffset();
    ctx.ConsumeWhitespace();
    // An empty gap reports nothing. The quote stays under the cursor, so the main loop reads the
    // string.
    if (ctx.GetOffset() > start) ctx.ReportToken(TTokenType::ttWhitespace, start, ctx.GetOffset());
    return;
  }
  // The function's own parenthesis is the first level: in `:contains(a(b))` depth goes 1, 2, 1, 0,
  // and the `)` that brings it back to 1 is an ordinary character of the argument.
  int depth = 1;
  bool inString = false;
  while (!ctx.IsEof()) {
    const int c = ctx.Code();
    if (ctx.PrevCode() != '\\') {
      if (quoteAware && c == '"') {
        inString = !inString;
      } else if (!inString && c == '(') {
        ++depth;
      } else if (!inString && c == ')' && --depth == 0) {
        return;  // the main loop reports the closing ")"
      }
    }
    const std::size_t start = ctx.GetOffset();
    // Takes the whole UTF-8 sequence, so a character of several bytes gives one token.
    ctx.ConsumeCodePoint(ctx.CodePointLength());
    ctx.ReportToken(TTokenType::ttDelim, start, ctx.GetOffset());
  }
}

TFunctionHandlers BuildBuiltinHandlers() {
  constexpr std::array<std::string_view, 8> kPlainArguments = {
      "matches-attr", "matches-property", "matches-css-before", "matches-css-after",
      "matches-css",  "has-text",         "contains",           "-abp-contains"};
  TFunctionHandlers handlers;
  handlers.emplace(CssNameHash("xpath"),
                   [](TCssTokenizerContext& ctx) { ConsumeRawArgument(ctx, true); });
  for (const std::string_view name : kPlainArguments) {
    handlers.emplace(CssNameHash(name),
                     [](TCssTokenizerContext& ctx) { ConsumeRawArgument(ctx, false); });
  }
  return handlers;
}

const TFunctionHandlers& BuiltinHandlers() {
  // Built on the first call and kept from then on.
  static const TFunctionHandlers handlers = BuildBuiltinHandlers();
  return handlers;
}

}  // namespace

void TokenizeExtended(std::string_view source, const TOnTokenCallback& onToken,
                      const TOnErrorCallback& onError, const TFunctionHandlers* extraHandlers) {
  if (extraHandlers == nullptr || extraHandlers->empty()) {
    Tokenize(source, onToken, onError, &BuiltinHandlers());
    return;
  }
  // A copy, so that one caller's handlers do not stay in the shared table.
  TFunctionHandlers handlers = BuiltinHandlers();
  for (const auto& [hash, handler] : *extraHandlers) handlers.insert_or_assign(hash, handler);
  Tokenize(source, onToken, onError, &handlers);
}

}  // namespace veq
