#pragma once
// The four kinds of XPath values and their conversions, with the number and string forms of
// XPath 1.0.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rules/xpath/xpath_node.h"

namespace veq {

class TXEvaluation;

// Nodes without duplicates in document order.
class TXNodeSet {
 public:
  // Sorts `nodes` by the document order of `evaluation` and drops duplicates.
  TXNodeSet(const TXEvaluation& evaluation, std::vector<TXNode> nodes);
  // The same, in place.
  static void SortInDocumentOrder(const TXEvaluation& evaluation, std::vector<TXNode>& nodes);

  std::size_t Count() const noexcept { return nodes_.size(); }
  bool Empty() const noexcept { return nodes_.empty(); }
  const TXNode& First() const { return nodes_.front(); }
  const std::vector<TXNode>& Sorted() const noexcept { return nodes_; }
  const TXEvaluation& Evaluation() const noexcept { return *evaluation_; }

 private:
  const TXEvaluation* evaluation_;
  std::vector<TXNode> nodes_;
};

enum class TXValueKind { String = 0, Number = 1, Boolean = 2, NodeSet = 3 };

// The kind name used in messages: "string", "number", "boolean", "node-set".
std::string_view XValueKindName(TXValueKind kind) noexcept;

class IXValue {
 public:
  virtual ~IXValue() = default;
  virtual TXValueKind GetKind() const noexcept = 0;
  virtual std::string AsString() const = 0;
  virtual double AsNumber() const = 0;
  virtual bool AsBoolean() const noexcept = 0;
  // Raises "Cannot convert <kind> to nodeset" for the other kinds.
  virtual const TXNodeSet& AsNodeSet() const = 0;
};
using IXValuePtr = std::shared_ptr<const IXValue>;

IXValuePtr MakeXString(std::string value);
IXValuePtr MakeXNumber(double value);
IXValuePtr MakeXBoolean(bool value);
IXValuePtr MakeXNodeSet(TXNodeSet nodes);

// "NaN", "Infinity", "-Infinity", "0" for both zeros, else the shortest decimal that reads back
// to the same double, without exponent.
std::string XPathNumberToString(double value);
// Optional "-", digits with an optional fraction (or "." and digits), surrounded by optional
// space, tab, CR or LF; anything else is NaN.
double XPathStringToNumber(std::string_view text) noexcept;
bool IsXPathSpace(char c) noexcept;

}  // namespace veq
