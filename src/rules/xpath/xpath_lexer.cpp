/*
 * Turns the expression text into tokens in a single pass from left to right. Scanner skips white
 * space, lets ReadToken append one token and repeats until the text ends. Two kinds of context
 * settle ambiguous input: the token before, through ExpectsOperand, tells operators from names,
 * and the characters after a name tell axes, node types and functions from name tests. Since the
 * decision reads tokens_, each token must be appended before the next is read.
 */
#include "rules/xpath/xpath_lexer.h"

#include "foundation/text/string_utils.h"
#include "foundation/text/text_encoding.h"
#include "rules/xpath/xpath_chars.h"
#include "rules/xpath/xpath_error.h"

namespace veq {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// After these tokens an operand is expected, so "*" is a name test and "and", "or", "mod",
// "div" are names; after anything else they are operators.
bool ExpectsOperand(const std::vector<TXToken>& tokens) {
  // An expression begins with an operand, so a leading "*" is a name test.
  if (tokens.empty()) return true;
  switch (tokens.back().kind) {
    case TXTokenKind::At:
    case TXTokenKind::ColonColon:
    case TXTokenKind::LParen:
    case TXTokenKind::LBracket:
    case TXTokenKind::Comma:
    case TXTokenKind::Dollar:
    case TXTokenKind::And:
    case TXTokenKind::Or:
    case TXTokenKind::Mod:
    case TXTokenKind::Div:
    case TXTokenKind::Multiply:
    case TXTokenKind::Slash:
    case TXTokenKind::SlashSlash:
    case TXTokenKind::Pipe:
    case TXTokenKind::Plus:
    case TXTokenKind::Minus:
    case TXTokenKind::Equal:
    case TXTokenKind::NotEqual:
    case TXTokenKind::Less:
    case TXTokenKind::LessEqual:
    case TXTokenKind::Greater:
    case TXTokenKind::GreaterEqual:
      return true;
    default:
      return false;
  }
}

// Holds the position and the tokens of one run. It keeps only a view of the text, and Run moves
// the tokens out, so each text needs its own Scanner.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::vector<TXToken> Run() {
    while (true) {
      // Skipped before the end test, so that trailing space does not reach ReadToken, which
      // expects a character that starts a token.
      pos_ = SkipSpaceFrom(pos_);
      if (pos_ >= text_.size()) break;
      ReadToken();
    }
    // Appended for an empty text too, so the result is never empty.
    tokens_.push_back({TXTokenKind::End, {}});
    return std::move(tokens_);
  }

 private:
  // Past the end it gives U+0000, which equals no character tested for. Tokenize cuts the text at
  // the first U+0000, so the value cannot also come from inside the text.
  char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  std::size_t SkipSpaceFrom(std::size_t i) const {
    while (i < text_.size() && IsSpace(text_[i])) ++i;
    return i;
  }

  // The code point at `i` and its length in bytes (U+FFFD and 1 for an invalid byte).
  char32_t CodePointAt(std::size_t i, std::size_t& len) const {
    char32_t cp = 0;
    len = DecodeUtf8(text_, i, cp);
    if (len == 0) {
      len = 1;
      cp = 0xFFFD;
    }
    return cp;
  }

  bool NameStartsAt(std::size_t i) const {
    if (i >= text_.size()) return false;
    std::size_t len;
    return IsXPathNameStartChar(CodePointAt(i, len));
  }

  // Returns the index after the last name character, or `i` itself when there is none. ReadName
  // relies on a colon ending the name, as it looks for one at this index.
  std::size_t NameEnd(std::size_t i) const {
    while (i < text_.size()) {
      std::size_t len;
      if (!IsXPathNameChar(CodePointAt(i, len))) break;
      i += len;
    }
    return i;
  }

  // `length` is the number of bytes consumed, which can differ from the size of `text`: the
  // literal 'ab' consumes 4 and stores 2.
  void Add(TXTokenKind kind, std::size_t length, std::string text = {}) {
    tokens_.push_back({kind, std::move(text)});
    pos_ += length;
  }

  void ReadToken() {
    const char c = text_[pos_];
    const char next = At(pos_ + 1);
    switch (c) {
      case '(':
        return Add(TXTokenKind::LParen, 1);
      case ')':
        return Add(TXTokenKind::RParen, 1);
      case '[':
        return Add(TXTokenKind::LBracket, 1);
      case ']':
        return Add(TXTokenKind::RBracket, 1);
      case '@':
        return Add(TXTokenKind::At, 1);
      case ',':
        return Add(TXTokenKind::Comma, 1);
      case '|':
        return Add(TXTokenKind::Pipe, 1);
      case '+':
        return Add(TXTokenKind::Plus, 1);
      case '-':
        return Add(TXTokenKind::Minus, 1);
      case '=':
        return Add(TXTokenKind::Equal, 1);
      case '$':
        return Add(TXTokenKind::Dollar, 1);
      case '/':
        return next == '/' ? Add(TXTokenKind::SlashSlash, 2) : Add(TXTokenKind::Slash, 1);
      case '<':
        return next == '=' ? Add(TXTokenKind::LessEqual, 2) : Add(TXTokenKind::Less, 1);
      case '>':
        return next == '=' ? Add(TXTokenKind::GreaterEqual, 2) : Add(TXTokenKind::Greater, 1);
      case '*':
        // In "* * *" the first is a name test, the second follows an operand and multiplies, and
        // the third follows an operator and is a name test again.
        return Add(ExpectsOperand(tokens_) ? TXTokenKind::Star : TXTokenKind::Multiply, 1);
      case '\'':
      case '"':
        return ReadLiteral(c);
      default:
        break;
    }
    if (c == '!' && next == '=') return Add(TXTokenKind::NotEqual, 2);
    if (c == ':' && next == ':') return Add(TXTokenKind::ColonColon, 2);
    if (c == '.') {
      // The digit is tested first, because ".5" is a number while "." and ".." are steps.
      if (IsAsciiDigit(next)) return ReadNumber();
      return next == '.' ? Add(TXTokenKind::DotDot, 2) : Add(TXTokenKind::Dot, 1);
    }
    if (IsAsciiDigit(c)) return ReadNumber();
    if (NameStartsAt(pos_)) return ReadName();
    std::size_t len;
    // Measures the whole character, so that the message does not cut a multi-byte one in half.
    CodePointAt(pos_, len);
    throw EXPathError("Unexpected character " + std::string(text_.substr(pos_, len)));
  }

  // There are no escapes: the literal runs to the next quote of the same sort and may contain the
  // other sort. Two adjacent quotes give an empty text.
  void ReadLiteral(char quote) {
    const std::size_t close = text_.find(quote, pos_ + 1);
    if (close == std::string_view::npos) {
      throw EXPathError("Unterminated string literal: " + std::string(text_.substr(pos_)));
    }
    Add(TXTokenKind::Literal, close + 1 - pos_,
        std::string(text_.substr(pos_ + 1, close - pos_ - 1)));
  }

  // Accepts "5", "5.", "5.25" and ".5". A sign is a token of its own, and there is no exponent:
  // "1e3" gives the number "1" followed by the name "e3".
  void ReadNumber() {
    std::size_t end = pos_;
    while (IsAsciiDigit(At(end))) ++end;
    if (At(end) == '.') {
      ++end;
      while (IsAsciiDigit(At(end))) ++end;
    }
    Add(TXTokenKind::Number, end - pos_, std::string(text_.substr(pos_, end - pos_)));
  }

  // The tests run from the most to the least specific, and the first match wins. They look past
  // white space but consume only the name, so "(" and "::" become tokens of their own.
  void ReadName() {
    const std::size_t end = NameEnd(pos_);
    const std::string name(text_.substr(pos_, end - pos_));
    const std::size_t length = end - pos_;

    // The whole name is compared, so "order" is not read as "or". In "div div div" only the middle
    // one is an operator.
    if (!ExpectsOperand(tokens_)) {
      if (name == "and") return Add(TXTokenKind::And, length);
      if (name == "or") return Add(TXTokenKind::Or, length);
      if (name == "mod") return Add(TXTokenKind::Mod, length);
      if (name == "div") return Add(TXTokenKind::Div, length);
    }
    // The colon and star must follow without space; both are consumed, while the text keeps just
    // the prefix.
    if (At(end) == ':' && At(end + 1) == '*') return Add(TXTokenKind::PrefixStar, length + 2, name);
    // In "child::p" the character after the colon is another colon, which starts no name, so the
    // text goes on to the axis test.
    if (At(end) == ':' && NameStartsAt(end + 1)) {
      const std::size_t qEnd = NameEnd(end + 1);
      // "p:f(" becomes a function name here, although TXFunctionCall::Evaluate rejects names that
      // contain a colon.
      const bool call = At(SkipSpaceFrom(qEnd)) == '(';
      return Add(call ? TXTokenKind::FunctionName : TXTokenKind::NameTest, qEnd - pos_,
                 std::string(text_.substr(pos_, qEnd - pos_)));
    }
    const std::size_t after = SkipSpaceFrom(end);
    if (At(after) == ':' && At(after + 1) == ':') return Add(TXTokenKind::AxisName, length, name);
    if (At(after) != '(') return Add(TXTokenKind::NameTest, length, name);
    // Without a following "(" these words never get here and are plain name tests, so an element
    // called "text" can be selected.
    if (name == "comment" || name == "text" || name == "node") {
      return Add(TXTokenKind::NodeType, length, name);
    }
    if (name == "processing-instruction") {
      // Looks one token beyond the "(" to tell "processing-instruction()" from the form with a
      // target.
      const bool empty = At(SkipSpaceFrom(after + 1)) == ')';
      return Add(empty ? TXTokenKind::NodeType : TXTokenKind::ProcessingInstructionOpen, length,
                 name);
    }
    Add(TXTokenKind::FunctionName, length, name);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<TXToken> tokens_;
};

}  // namespace

std::vector<TXToken> TXLexer::Tokenize(std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  return Scanner(text).Run();
}

}  // namespace veq
