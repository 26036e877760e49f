// Literals, variables, arithmetic, logic, comparisons and union.

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "rules/xpath/xpath_error.h"
#include "rules/xpath/xpath_evaluation.h"
#include "rules/xpath/xpath_tree.h"

namespace veq {
namespace {

// Tells the four ordering operators from "=" and "!=". The comparison helpers use it because
// ordering always goes through numbers, whereas equality depends on the operand types.
bool IsRelational(TXOperator op) {
  return op == TXOperator::Less || op == TXOperator::Greater || op == TXOperator::LessEqual ||
         op == TXOperator::GreaterEqual;
}

// The operator that gives the same answer with the operands swapped.
TXOperator Swapped(TXOperator op) {
  switch (op) {
    case TXOperator::Less:
      return TXOperator::Greater;
    case TXOperator::Greater:
      return TXOperator::Less;
    case TXOperator::LessEqual:
      return TXOperator::GreaterEqual;
    case TXOperator::GreaterEqual:
      return TXOperator::LessEqual;
    default:
      // Equality and inequality are symmetric, so they pass through unchanged.
      return op;
  }
}

// NaN makes every comparison false but "!=".
bool CompareNumbers(TXOperator op, double a, double b) {
  switch (op) {
    case TXOperator::Equal:
      return a == b;
    case TXOperator::NotEqual:
      return a != b;
    case TXOperator::Less:
      return a < b;
    case TXOperator::Greater:
      return a > b;
    case TXOperator::LessEqual:
      return a <= b;
    case TXOperator::GreaterEqual:
      return a >= b;
    default:
      return false;
  }
}

// Ordering treats true as 1 and false as 0, so true > false holds as 1 > 0. Past that test every
// operator but Equal is taken as NotEqual, so callers must pass comparison operators only.
bool CompareBooleans(TXOperator op, bool a, bool b) {
  if (IsRelational(op)) return CompareNumbers(op, a ? 1 : 0, b ? 1 : 0);
  return op == TXOperator::Equal ? a == b : a != b;
}

// Ordering is numeric, not alphabetical: "10" < "9" is false because 10 < 9 is. Equality compares
// the characters, so "1" = "1.0" is false as two strings.
bool CompareStrings(TXOperator op, std::string_view a, std::string_view b) {
  if (IsRelational(op)) return CompareNumbers(op, XPathStringToNumber(a), XPathStringToNumber(b));
  return op == TXOperator::Equal ? a == b : a != b;
}

// Compares two values of which neither is a node-set. For equality the order of the tests is the
// rule: a boolean on either side turns both into booleans, else a number turns both into numbers,
// else both are strings. So true() = 2 compares true with true, and 1 = "1.0" compares 1 with 1.
bool CompareAtoms(TXOperator op, const IXValue& a, const IXValue& b) {
  if (IsRelational(op)) return CompareNumbers(op, a.AsNumber(), b.AsNumber());
  if (a.GetKind() == TXValueKind::Boolean || b.GetKind() == TXValueKind::Boolean) {
    return CompareBooleans(op, a.AsBoolean(), b.AsBoolean());
  }
  if (a.GetKind() == TXValueKind::Number || b.GetKind() == TXValueKind::Number) {
    return CompareNumbers(op, a.AsNumber(), b.AsNumber());
  }
  return CompareStrings(op, a.AsString(), b.AsString());
}

// Gives one string per node, so the result is empty only for an empty set. CompareNodeSets relies
// on that when it takes the front element.
std::vector<std::string> StringValues(const TXNodeSet& nodes) {
  std::vector<std::string> values;
  values.reserve(nodes.Count());
  for (const TXNode& n : nodes.Sorted()) values.push_back(nodes.Evaluation().StringValue(n));
  return values;
}

// Some node of `a` and some node of `b` compare true, without trying every pair.
bool CompareNodeSets(TXOperator op, const TXNodeSet& a, const TXNodeSet& b) {
  if (a.Empty() || b.Empty()) return false;
  const std::vector<std::string> left = StringValues(a);
  const std::vector<std::string> right = StringValues(b);
  if (op == TXOperator::Equal) {
    // The views point into the strings of `right`, which must stay unchanged for as long as the
    // set is in use.
    const std::unordered_set<std::string_view> rightSet(right.begin(), right.end());
    return std::any_of(left.begin(), left.end(),
                       [&](const std::string& s) { return rightSet.count(s) != 0; });
  }
  if (op == TXOperator::NotEqual) {
    // No unequal pair exists only when all strings on both sides are the same, so one reference
    // string is enough. With left {"a", "b"} and right {"a"}, "b" differs from the reference and
    // the pair ("b", "a") is unequal. If a right string differs, it forms the pair with the
    // reference itself.
    const std::string& first = left.front();
    const auto differs = [&](const std::string& s) { return s != first; };
    return std::any_of(left.begin(), left.end(), differs) ||
           std::any_of(right.begin(), right.end(), differs);
  }
  // Relational: compare the extremes of the numbers that are not NaN.
  const auto range = [](const std::vector<std::string>& values, double& low, double& high) {
    low = std::numeric_limits<double>::infinity();
    high = -low;
    bool any = false;
    for (const std::string& s : values) {
      const double x = XPathStringToNumber(s);
      if (std::isnan(x)) continue;
      any = true;
      low = std::min(low, x);
      high = std::max(high, x);
    }
    return any;
  };
  double leftLow, leftHigh, rightLow, rightHigh;
  // A side without a single number can satisfy no ordering, since NaN makes each such comparison
  // false.
  if (!range(left, leftLow, leftHigh) || !range(right, rightLow, rightHigh)) return false;
  const bool lessSide = op == TXOperator::Less || op == TXOperator::LessEqual;
  // The most favourable pair decides. With left {1, 5} and right {3}, "<" tests 1 < 3 and ">"
  // tests 5 > 3, and both hold.
  return lessSide ? CompareNumbers(op, leftLow, rightHigh) : CompareNumbers(op, leftHigh, rightLow);
}

// A node-set on the left of `op`, an atom on the right.
bool CompareNodeSetWithAtom(TXOperator op, const TXNodeSet& nodes, const IXValue& atom) {
  switch (atom.GetKind()) {
    case TXValueKind::Boolean:
      // Against a boolean the set counts as a whole, so an empty set equals false(). In the other
      // cases a node has to match, and an empty set gives false even for "!=".
      return CompareBooleans(op, !nodes.Empty(), atom.AsBoolean());
    case TXValueKind::Number: {
      const double number = atom.AsNumber();
      return std::any_of(nodes.Sorted().begin(), nodes.Sorted().end(), [&](const TXNode& n) {
        return CompareNumbers(op, XPathStringToNumber(nodes.Evaluation().StringValue(n)), number);
      });
    }
    default: {
      const std::string text = atom.AsString();
      return std::any_of(nodes.Sorted().begin(), nodes.Sorted().end(), [&](const TXNode& n) {
        return CompareStrings(op, nodes.Evaluation().StringValue(n), text);
      });
    }
  }
}

bool CompareValues(TXOperator op, const IXValue& a, const IXValue& b) {
  const bool leftNodes = a.GetKind() == TXValueKind::NodeSet;
  const bool rightNodes = b.GetKind() == TXValueKind::NodeSet;
  if (leftNodes && rightNodes) return CompareNodeSets(op, a.AsNodeSet(), b.AsNodeSet());
  if (leftNodes) return CompareNodeSetWithAtom(op, a.AsNodeSet(), b);
  // The helper wants the nodes on the left, so the operator is mirrored along with the operands: 3
  // < nodes becomes nodes > 3.
  if (rightNodes) return CompareNodeSetWithAtom(Swapped(op), b.AsNodeSet(), a);
  return CompareAtoms(op, a, b);
}

// Remainder of a truncating division, so the sign follows the left operand: 5 mod -2 is 5 - (-2) *
// 2... that is, 5 - 4 = 1, and -5 mod 2 is -5 + 4 = -1.
double Mod(double left, double right) {
  if (std::isnan(left) || std::isnan(right) || std::isinf(left) || right == 0) {
    return std::nan("");
  }
  // The formula below would compute infinity * 0, which is NaN, for an infinite divisor. Returning
  // a zero dividend as it is also keeps the sign of negative zero.
  if (std::isinf(right) || left == 0) return left;
  return left - right * std::trunc(left / right);
}

}  // namespace

IXValuePtr TXLiteral::Evaluate(const EvaluationContext&) const { return value; }

IXValuePtr TXNegate::Evaluate(const EvaluationContext& context) const {
  return MakeXNumber(-operand->Evaluate(context)->AsNumber());
}

// A variable reference parses but fails once it is evaluated. An operand that "or" or "and" skips
// therefore raises nothing.
IXValuePtr TXVariableReference::Evaluate(const EvaluationContext&) const {
  throw EXPathError("Undeclared variable: $" + name);
}

IXValuePtr TXBinary::Evaluate(const EvaluationContext& context) const {
  context.evaluation.Charge(1);
  switch (op) {
    case TXOperator::Or:
      // The right operand is evaluated only if the left one is false, so its cost and its errors
      // do not arise otherwise. "and" does the same when the left one is true.
      return MakeXBoolean(left->Evaluate(context)->AsBoolean() ||
                          right->Evaluate(context)->AsBoolean());
    case TXOperator::And:
      return MakeXBoolean(left->Evaluate(context)->AsBoolean() &&
                          right->Evaluate(context)->AsBoolean());
    default:
      break;
  }
  const IXValuePtr a = left->Evaluate(context);
  const IXValuePtr b = right->Evaluate(context);
  switch (op) {
    case TXOperator::Plus:
      return MakeXNumber(a->AsNumber() + b->AsNumber());
    case TXOperator::Minus:
      return MakeXNumber(a->AsNumber() - b->AsNumber());
    case TXOperator::Multiply:
      return MakeXNumber(a->AsNumber() * b->AsNumber());
    case TXOperator::Div:
      // Floating-point division needs no check for zero: 1 div 0 is infinity and 0 div 0 is NaN.
      return MakeXNumber(a->AsNumber() / b->AsNumber());
    case TXOperator::Mod:
      return MakeXNumber(Mod(a->AsNumber(), b->AsNumber()));
    case TXOperator::Union: {
      const TXNodeSet& first = a->AsNodeSet();
      const TXNodeSet& second = b->AsNodeSet();
      // Works on a copy, so the operands keep their own lists. A node in both operands is in this
      // list twice, and the list as a whole need not be in document order.
      std::vector<TXNode> nodes = first.Sorted();
      nodes.insert(nodes.end(), second.Sorted().begin(), second.Sorted().end());
      return MakeXNodeSet(TXNodeSet(context.evaluation, std::move(nodes)));
    }
    default:
      // What the parser can build and no case above handles is one of the six comparisons.
      return MakeXBoolean(CompareValues(op, *a, *b));
  }
}

}  // namespace veq
