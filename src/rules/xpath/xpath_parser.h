#pragma once
// Compiles the tokens of an XPath 1.0 expression into its tree (the expression grammar of
// XPath 1.0, productions 1 to 39). Raises EXPathError "XPath parse error" on the first token
// the grammar does not allow, and also when the expression nests deeper than kMaxDepth, so
// that a hostile expression cannot exhaust the stack while it is compiled or evaluated.

#include <string_view>

#include "rules/xpath/xpath_tree.h"

namespace veq {

class TXParser {
 public:
  // Levels of parentheses, predicates, arguments, unary minus and chained operators.
  static constexpr int kMaxDepth = 100;

  static TXExprPtr Parse(std::string_view text);
};

}  // namespace veq
