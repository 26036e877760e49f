#pragma once
// A compiled XPath 1.0 expression, evaluated against nodes of an XML document. Compile once,
// evaluate any number of times from one thread; the namespace nodes an evaluation returns live
// until the next evaluation or the end of the expression.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "rules/xpath/xpath_evaluation.h"
#include "rules/xpath/xpath_tree.h"

namespace veq {

class TXPathExpression {
 public:
  // Raises EXPathError on an empty text, a bad character, an unterminated literal or a text
  // that is not an expression.
  explicit TXPathExpression(std::string_view text);

  // True with the selected nodes in document order when the value is a node-set (also an
  // empty one); False with no nodes for any other value. Evaluation errors raise EXPathError,
  // as does passing `maxWork` nodes visited.
  bool Evaluate(const TXNode& contextNode, std::vector<TXNode>& nodes,
                std::uint64_t maxWork = TXEvaluation::kDefaultMaxWork);
  // The value of the expression with `contextNode` as context (position 1, size 1).
  IXValuePtr EvaluateValue(const TXNode& contextNode,
                           std::uint64_t maxWork = TXEvaluation::kDefaultMaxWork);

  const TXExpr& Root() const noexcept { return *root_; }

 private:
  TXExprPtr root_;
  std::unique_ptr<TXEvaluation> lastEvaluation_;  // owns the namespace nodes handed out
};

}  // namespace veq
