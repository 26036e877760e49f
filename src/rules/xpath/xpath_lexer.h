#pragma once
// Splits an XPath 1.0 expression into tokens. The lexer settles what the grammar alone cannot:
// whether "*", "and", "or", "mod" and "div" are operators or names, and whether a name is an
// axis, a node type, a function or a name test. Raises EXPathError on a character that cannot
// begin a token and on an unterminated literal.

#include <string>
#include <string_view>
#include <vector>

namespace veq {

enum class TXTokenKind {
  LParen,
  RParen,
  LBracket,
  RBracket,
  At,
  Comma,
  Pipe,
  Plus,
  Minus,
  Equal,
  Dollar,
  Dot,
  DotDot,
  Slash,
  SlashSlash,
  ColonColon,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Multiply,  // "*" as an operator
  And,
  Or,
  Mod,
  Div,
  Star,          // "*" as a name test
  PrefixStar,    // NCName ":*"; text is the prefix
  NameTest,      // QName; text is the name as written
  FunctionName,  // QName followed by "("
  AxisName,      // NCName followed by "::"
  NodeType,      // "comment", "text", "node" or "processing-instruction" followed by "(" ")"
  ProcessingInstructionOpen,  // "processing-instruction" followed by "(" and not ")"
  Literal,                    // text is the content between the quotes
  Number,                     // text is the number as written
  End,
};

struct TXToken {
  TXTokenKind kind;
  std::string text;
};

class TXLexer {
 public:
  // The tokens of `text` (which ends at its first U+0000), closed by an End token.
  static std::vector<TXToken> Tokenize(std::string_view text);
};

}  // namespace veq
