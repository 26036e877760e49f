#include "engine/css/css_injection_body.h"

#include <cstddef>
#include <optional>

#include "engine/css/css_token_stream.h"
#include "engine/css/css_tokenizer.h"
#include "foundation/exceptions.h"

namespace veq {
namespace {

constexpr std::string_view kRemoveProperty = "remove";

// Where the token under the cursor starts; the end of the text when none is left.
std::size_t CursorOffset(const TCssTokenStream& stream, std::string_view content) {
  const TCssTokenData token = stream.GetToken();
  return token.IsValid ? token.Start : content.size();
}

// The text between two offsets without trailing whitespace. A piece ends with the last token
// that is not whitespace, but an escape takes the whitespace after its hex digits (and after
// "\\" itself): kept, the printer's own space would be taken as well on the next read.
std::string Piece(std::string_view content, std::size_t start, std::size_t end) {
  std::string_view piece = content.substr(start, end > start ? end - start : 0);
  while (!piece.empty() && std::string_view(" \t\n\r\f").find(piece.back()) != piece.npos) {
    piece.remove_suffix(1);
  }
  return std::string(piece);
}

// The selector list, read alone by the validator and beginning the printed body of a rule without
// media queries. A byte-order mark at its start is part of its first name, but the tokenizer skips
// one at the start of a text: it is written as its escape, which a space ends when more follows.
std::string SelectorPiece(std::string_view content, std::size_t start, std::size_t end) {
  std::string piece = Piece(content, start, end);
  if (!StartsWithByteOrderMark(piece)) return piece;
  std::string escaped = piece.starts_with("\xEF\xBB\xBF") ? "\\feff" : "\\fffe";
  if (piece.size() > 3) escaped += ' ';
  return escaped + piece.substr(3);
}

// After "@media": the queries up to the "{" that opens the block.
void ParseMediaQueryList(TCssTokenStream& stream, std::string_view content,
                         TCssInjectionRuleBody& body) {
  stream.Expect(TTokenType::ttAtKeyword, {true, 0, true, "@media"});
  stream.Advance();
  stream.SkipWhitespace();
  const std::size_t start = CursorOffset(stream, content);
  std::optional<std::size_t> end;
  for (; !stream.IsEof(); stream.Advance()) {
    const TCssTokenData token = stream.GetToken();
    if (token.Type_ == TTokenType::ttOpenCurlyBracket && token.Balance == 1) break;
    if (token.Type_ != TTokenType::ttWhitespace) end = token.AEnd;
  }
  if (!end) throw VeqRulesException("Media query list is empty");
  body.HasMediaQueryList = true;
  body.MediaQueryList = Piece(content, start, *end);
  stream.Expect(TTokenType::ttOpenCurlyBracket);
  stream.Advance();
}

// From after the declaration block's "{" up to its "}", which is left under the cursor.
void ParseDeclarationList(TCssTokenStream& stream, std::string_view content, int depth,
                          TCssInjectionRuleBody& body) {
  stream.SkipWhitespace();
  const std::size_t start = CursorOffset(stream, content);
  std::optional<std::size_t> end;
  bool closed = false;
  while (!stream.IsEof()) {
    const TCssTokenData token = stream.GetToken();
    if (token.Type_ == TTokenType::ttCloseCurlyBracket && token.Balance == depth) {
      closed = true;
      break;
    }
    if (token.Type_ != TTokenType::ttWhitespace) end = token.AEnd;
    const TCssTokenData next = stream.Lookahead();
    if (token.Type_ != TTokenType::ttIdent || !next.IsValid || next.Type_ != TTokenType::ttColon) {
      stream.Advance();
      continue;
    }
    // A property name with its colon.
    end = next.AEnd;
    stream.Advance();
    stream.Advance();
    if (content.substr(token.Start, token.AEnd - token.Start) != kRemoveProperty) continue;
    stream.SkipWhitespace();
    stream.Expect(TTokenType::ttIdent, {false, 0, true, "true"});
    end = stream.GetToken().AEnd;
    stream.Advance();
    body.Remove = true;
  }
  if (!closed || !end) throw VeqRulesException("Declaration list is empty");
  body.DeclarationList = Piece(content, start, *end);
}

}  // namespace

TCssInjectionRuleBody ParseAdgCssInjectionBody(std::string_view content) {
  TCssTokenStream stream(content);
  // A string broken by a line end is a parse error to a browser, and printed without that line
  // end it would run on over the printed "}". So is a backslash before a line end (a "\\" delim),
  // which printed with a space after it would escape that space.
  for (int i = 0; i < stream.GetLength(); ++i) {
    const TCssTokenData token = stream.GetToken(i);
    if (token.Type_ == TTokenType::ttBadString) {
      throw VeqRulesException("Unexpected newline while parsing string token.");
    }
    if (token.Type_ == TTokenType::ttDelim && content[token.Start] == '\\') {
      throw VeqRulesException("Invalid escape sequence.");
    }
  }
  TCssInjectionRuleBody body;
  stream.SkipWhitespace();
  const TCssTokenData first = stream.GetToken();
  if (first.IsValid && first.Type_ == TTokenType::ttAtKeyword) {
    ParseMediaQueryList(stream, content, body);
  }
  const int depth = body.HasMediaQueryList ? 1 : 0;

  stream.SkipWhitespace();
  const std::size_t selectorStart = CursorOffset(stream, content);
  const TCssSkipUntilExtResult skipped =
      stream.SkipUntilExt(TTokenType::ttOpenCurlyBracket, depth + 1);
  stream.Expect(TTokenType::ttOpenCurlyBracket);
  body.SelectorList = skipped.SkippedTrimmed == 0
                          ? std::string()
                          : SelectorPiece(content, selectorStart, stream.LookbehindForNonWs().AEnd);
  if (body.SelectorList.empty()) throw VeqRulesException("Selector list is empty");
  stream.Advance();

  ParseDeclarationList(stream, content, depth, body);
  stream.Expect(TTokenType::ttCloseCurlyBracket);
  stream.Advance();
  if (body.HasMediaQueryList) {
    stream.SkipWhitespace();
    stream.Expect(TTokenType::ttCloseCurlyBracket);
    stream.Advance();
  }
  return body;
}

std::string PrintAdgCssInjectionBody(const TCssInjectionRuleBody& body) {
  std::string out;
  if (body.HasMediaQueryList) {
    out += "@media ";
    out += body.MediaQueryList;
    out += " { ";
  }
  out += body.SelectorList;
  out += " { ";
  out += body.Remove ? std::string_view("remove: true;") : std::string_view(body.DeclarationList);
  out += " }";
  if (body.HasMediaQueryList) out += " }";
  return out;
}

}  // namespace veq
