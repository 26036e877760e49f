#pragma once
// The state of one evaluation of an XPath expression: the document order of every node, the
// namespace nodes made so far and the work spent. Work is counted in nodes visited (and
// string bytes built), so that a hostile document or expression ends in an error instead of
// running without end.

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rules/xpath/xpath_node.h"

namespace veq {

// Numbers of the nodes of one document, by node record: an open-addressing table, since the
// map is rebuilt for every evaluation and looked up for every node that is sorted.
class TXNodeNumbers {
 public:
  explicit TXNodeNumbers(std::size_t count);
  void Add(const void* id, std::uint32_t number);
  // False when `id` was never added.
  bool Find(const void* id, std::uint32_t& number) const noexcept;

 private:
  std::size_t Slot(const void* id) const noexcept;
  std::vector<std::pair<const void*, std::uint32_t>> slots_;
  std::size_t mask_;
};

class TXEvaluation {
 public:
  // Enough for any real document and expression; the slowest evaluation that reaches it ends
  // within about 100 ms (bench/xml_prune_bench.cpp, BM_WorkLimitWorstCase).
  static constexpr std::uint64_t kDefaultMaxWork = 4'000'000;

  // Numbers the whole tree that holds `contextNode`.
  TXEvaluation(const TXNode& contextNode, std::uint64_t maxWork);

  // The sort key of a node in document order; raises for a node outside the document.
  std::uint64_t OrderKey(const TXNode& n) const;
  // The namespace nodes of an element in document order, made once per evaluation.
  const std::vector<TXNode>& NamespaceNodes(const TXNode& element);
  // Adds to the work spent; raises when the limit is passed.
  void Charge(std::uint64_t units) const;
  // The string-value of a node.
  std::string StringValue(const TXNode& n) const;

 private:
  TXNodeNumbers order_;
  std::unordered_map<const void*, std::vector<TXNode>> namespaceNodes_;
  std::deque<TXNamespaceNode> namespaceStore_;  // stable addresses for the nodes above
  std::uint64_t maxWork_;
  mutable std::uint64_t work_ = 0;
};

// Where an expression is evaluated: the context node with its position and the size of the
// context (both from 1).
struct EvaluationContext {
  TXEvaluation& evaluation;
  TXNode node;
  std::size_t position;
  std::size_t size;
};

}  // namespace veq
