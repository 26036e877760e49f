#pragma once
// The trie table's radix tree laid out for lookups: nodes in breadth-first order with the
// children of a node side by side, all labels in one text and all storage indexes in one slot
// array. The tree scatters its nodes over the heap; walking from every position of a URL reads
// many of them, and here the upper levels share a few cache lines. Built once from a finished
// tree and never changed.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rule_slot.h"

namespace veq {

class TTrieNode;

class TCompactTrie {
 public:
  explicit TCompactTrie(const TTrieNode& root);

  // Calls `visit` with the slots of every node whose path from the root is the text of `url`
  // from `start`, the shallower first.
  template <typename Visit>
  void Walk(std::string_view url, std::size_t start, Visit&& visit) const;

 private:
  struct TNode {
    std::uint32_t LabelStart = 0;
    std::uint32_t LabelSize = 0;
    std::uint32_t FirstChild = 0;
    std::uint32_t ChildCount = 0;
    std::uint32_t SlotsStart = 0;
    std::uint32_t SlotCount = 0;
  };

  std::uint32_t ChildOf(const TNode& node, char unit) const;

  std::vector<TNode> nodes_;  // the root first
  std::string keys_;          // the first code unit of each node's label, by node
  std::string labels_;
  std::vector<TRuleSlot> slots_;
  std::array<std::uint32_t, 256> rootChildren_{};  // by code unit; 0 for none
};

inline std::uint32_t TCompactTrie::ChildOf(const TNode& node, char unit) const {
  const char* keys = keys_.data() + node.FirstChild;
  for (std::uint32_t i = 0; i < node.ChildCount; ++i) {
    if (keys[i] == unit) return node.FirstChild + i;
  }
  return 0;
}

template <typename Visit>
void TCompactTrie::Walk(std::string_view url, std::size_t start, Visit&& visit) const {
  std::uint32_t at = rootChildren_[static_cast<unsigned char>(url[start])];
  std::size_t q = start;
  while (at != 0) {
    const TNode& node = nodes_[at];
    // The first code unit was the child key; compare the rest of the label.
    if (node.LabelSize > url.size() - q) return;
    const char* label = labels_.data() + node.LabelStart;
    for (std::uint32_t i = 1; i < node.LabelSize; ++i) {
      if (label[i] != url[q + i]) return;
    }
    if (node.SlotCount != 0) visit(std::span(slots_.data() + node.SlotsStart, node.SlotCount));
    q += node.LabelSize;
    if (q == url.size()) return;
    at = ChildOf(node, url[q]);
  }
}

}  // namespace veq
