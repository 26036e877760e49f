/*
 * Parses the text once in the constructor, then runs each evaluation on a fresh TXEvaluation, kept
 * as a member because returned nodes may point into its namespace store.
 */
#include "rules/xpath/xpath_expression.h"

#include "rules/xpath/xpath_parser.h"

namespace veq {

TXPathExpression::TXPathExpression(std::string_view text) : root_(TXParser::Parse(text)) {}

IXValuePtr TXPathExpression::EvaluateValue(const TXNode& contextNode, std::uint64_t maxWork) {
  lastEvaluation_.reset();
  lastEvaluation_ = std::make_unique<TXEvaluation>(contextNode, maxWork);
  return root_->Evaluate({*lastEvaluation_, contextNode, 1, 1});
}

bool TXPathExpression::Evaluate(const TXNode& contextNode, std::vector<TXNode>& nodes,
                                std::uint64_t maxWork) {
  // Cleared first, so that a false result or an exception leaves no old nodes behind.
  nodes.clear();
  const IXValuePtr value = EvaluateValue(contextNode, maxWork);
  if (value->GetKind() != TXValueKind::NodeSet) return false;
  nodes = value->AsNodeSet().Sorted();
  return true;
}

}  // namespace veq
