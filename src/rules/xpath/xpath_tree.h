#pragma once
// The tree that compiling an XPath expression builds. Each expression node evaluates itself
// against a context; the tree is never changed after compilation, so one tree serves any
// number of evaluations in turn.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rules/xpath/xpath_value.h"

namespace veq {

struct EvaluationContext;

enum class TXOperator {
  Or = 0,
  And = 1,
  Equal = 2,
  NotEqual = 3,
  Less = 4,
  Greater = 5,
  LessEqual = 6,
  GreaterEqual = 7,
  Plus = 8,
  Minus = 9,
  Multiply = 10,
  Div = 11,
  Mod = 12,
  Union = 13,
};

// In the alphabetical order of the axis names; Unknown for a name that is none of them.
enum class TXAxis {
  Ancestor = 0,
  AncestorOrSelf = 1,
  Attribute = 2,
  Child = 3,
  Descendant = 4,
  DescendantOrSelf = 5,
  Following = 6,
  FollowingSibling = 7,
  Namespace = 8,
  Parent = 9,
  Preceding = 10,
  PrecedingSibling = 11,
  Self = 12,
  Unknown = 13,
};
TXAxis XPathAxisFromName(std::string_view name) noexcept;

enum class TXNodeTestKind {
  Any = 0,                           // "*"
  PrefixAny = 1,                     // prefix ":*"
  QName = 2,                         // a name, with or without prefix
  Comment = 3,                       // "comment()"
  Text = 4,                          // "text()"
  ProcessingInstructionLiteral = 5,  // "processing-instruction('target')"
  ProcessingInstruction = 6,         // "processing-instruction()"
  Node = 7,                          // "node()"
};

// The number of a core function ("last" 0 to "round" 26), -1 for any other name.
int XPathFunctionNumber(std::string_view name) noexcept;

class TXExpr {
 public:
  virtual ~TXExpr() = default;
  virtual IXValuePtr Evaluate(const EvaluationContext& context) const = 0;
};
using TXExprPtr = std::unique_ptr<TXExpr>;

class TXLiteral final : public TXExpr {
 public:
  explicit TXLiteral(IXValuePtr value) : value(std::move(value)) {}
  IXValuePtr Evaluate(const EvaluationContext& context) const override;
  IXValuePtr value;
};

class TXBinary final : public TXExpr {
 public:
  TXBinary(TXOperator op, TXExprPtr left, TXExprPtr right)
      : op(op), left(std::move(left)), right(std::move(right)) {}
  IXValuePtr Evaluate(const EvaluationContext& context) const override;
  TXOperator op;
  TXExprPtr left;
  TXExprPtr right;
};

class TXNegate final : public TXExpr {
 public:
  explicit TXNegate(TXExprPtr operand) : operand(std::move(operand)) {}
  IXValuePtr Evaluate(const EvaluationContext& context) const override;
  TXExprPtr operand;
};

struct TXNodeTest {
  TXNodeTestKind kind = TXNodeTestKind::Node;
  std::string prefix;
  std::string localName;  // or the target of a processing-instruction test
};

struct TXStep {
  TXAxis axis = TXAxis::Child;
  TXNodeTest nodeTest;
  std::vector<TXExprPtr> predicates;
};

struct TXLocationPath {
  bool absolute = false;
  std::vector<TXStep> steps;
};

// A filter expression with its predicates, a location path, or a filter followed by a path.
class TXPathExpr final : public TXExpr {
 public:
  IXValuePtr Evaluate(const EvaluationContext& context) const override;
  TXExprPtr filter;
  std::vector<TXExprPtr> predicates;
  std::unique_ptr<TXLocationPath> path;
};

class TXFunctionCall final : public TXExpr {
 public:
  TXFunctionCall(std::string name, std::vector<TXExprPtr> arguments)
      : name(std::move(name)),
        number(XPathFunctionNumber(this->name)),
        arguments(std::move(arguments)) {}
  IXValuePtr Evaluate(const EvaluationContext& context) const override;
  std::string name;
  int number;
  std::vector<TXExprPtr> arguments;
};

class TXVariableReference final : public TXExpr {
 public:
  explicit TXVariableReference(std::string name) : name(std::move(name)) {}
  IXValuePtr Evaluate(const EvaluationContext& context) const override;
  std::string name;
};

}  // namespace veq
