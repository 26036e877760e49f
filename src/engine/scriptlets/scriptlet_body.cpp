/*
 * Reads a call by byte positions: the opening parenthesis is fixed from the front, the closing one
 * from the back, and the parameters between them are then walked one by one. Every fault goes
 * through Fail, which throws, so a returned body is complete. Parameters keep their quotes until
 * UnquotedScriptletParameters removes them, which lets PrintAdgScriptletBody join them again
 * without quoting anything.
 */
#include "engine/scriptlets/scriptlet_body.h"

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_encoding.h"
#include "rules/syntax_string_utils.h"

namespace veq {
namespace {

constexpr std::string_view kCallMask = "//scriptlet";

[[noreturn]] void Fail(std::string_view what) {
  throw VeqRulesException("Invalid ADG scriptlet call, " + std::string(what));
}

// The whole character at `pos` for a message, never a cut UTF-8 sequence.
std::string CharacterAt(std::string_view text, int pos) {
  char32_t ignored;
  const std::size_t length = DecodeUtf8(text, static_cast<std::size_t>(pos), ignored);
  // A decoded length of 0 falls back to one byte, so the message still shows what stood there.
  return std::string(text.substr(pos, length == 0 ? 1 : length));
}

}  // namespace

TAdgScriptletBody ParseAdgScriptletBody(std::string_view text) {
  const int start = SkipSpaces(text, 0);
  if (text.substr(start).substr(0, kCallMask.size()) != kCallMask) {
    Fail("no scriptlet call mask '//scriptlet' found");
  }
  const int open = start + Length(kCallMask);
  if (open < Length(text) && text[open] == ' ') {
    Fail("whitespace is not allowed after the scriptlet call mask");
  }
  if (open >= Length(text) || text[open] != '(') Fail("no opening parentheses '(' found");
  const int close = SkipSpacesBack(text);
  // A text that ends at "//scriptlet(" has close == open and fails on the first test, which also
  // keeps close - 1 a valid index for the last one.
  if (close <= open || text[close] != ')' || text[close - 1] == '\\') {
    Fail("no closing parentheses ')' found");
  }

  TAdgScriptletBody body;
  int pos = SkipSpaces(text, open + 1);
  if (pos >= close) return body;
  TAdgScriptletParameterList& list = body.ParameterLists.emplace_back();
  char callQuote = '\0';
  while (pos < close) {
    // callQuote is NUL only before the first parameter, so it also tells whether a comma is due.
    // In ('a', ) the position after the comma lands on the closing parenthesis, which then fails
    // as a missing quote.
    if (callQuote != '\0') {
      if (text[pos] != ',') Fail("expected comma, got '" + CharacterAt(text, pos) + "'");
      pos = SkipSpaces(text, pos + 1);
    }
    const char quote = text[pos];
    if (quote != '\'' && quote != '"') Fail("expected quote, got '" + CharacterAt(text, pos) + "'");
    if (callQuote == '\0') {
      callQuote = quote;
    } else if (quote != callQuote) {
      Fail("inconsistent quotes");
    }
    const int end = FindNextUnescaped(text, quote, pos + 1);
    if (end < 0) Fail("unclosed parameter");
    // The piece includes both quotes: in "//scriptlet('a')" pos is 12 and end is 14, so three
    // characters are taken.
    list.Parameters.emplace_back(text.substr(pos, end + 1 - pos));
    pos = SkipSpaces(text, end + 1);
  }
  return body;
}

std::string PrintAdgScriptletBody(const std::vector<TAdgScriptletParameterList>& parameterLists) {
  if (parameterLists.size() > 1) {
    throw VeqRulesException(
        "ADG syntaxes does not support multiple scriptlet calls within one single rule");
  }
  std::string out(kCallMask);
  out += '(';
  if (!parameterLists.empty()) {
    const std::vector<std::string>& parameters = parameterLists.front().Parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      if (i > 0) out += ", ";
      out += parameters[i];
    }
  }
  out += ')';
  return out;
}

std::vector<std::string> UnquotedScriptletParameters(const TAdgScriptletBody& body) {
  std::vector<std::string> values;
  // An empty call has no list at all, so front() below must not be reached.
  if (body.ParameterLists.empty()) return values;
  for (const std::string& parameter : body.ParameterLists.front().Parameters) {
    values.push_back(TStringUtils::RemoveQuotesAndUnescape(parameter));
  }
  return values;
}

}  // namespace veq
