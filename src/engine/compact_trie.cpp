/*
 * Flattens a finished pointer tree into parallel arrays, with `order` serving both as the
 * breadth-first queue and as the numbering that nodes_ and keys_ follow.
 */
#include "engine/compact_trie.h"

#include "engine/trie_lookup_table.h"

namespace veq {

TCompactTrie::TCompactTrie(const TTrieNode& root) {
  // Breadth first: a node's children are appended together when the node is laid out.
  std::vector<const TTrieNode*> order{&root};
  nodes_.emplace_back();
  keys_.push_back('\0');
  for (std::size_t at = 0; at < order.size(); ++at) {
    const TTrieNode& tree = *order[at];
    TNode& node = nodes_[at];
    node.LabelStart = static_cast<std::uint32_t>(labels_.size());
    node.LabelSize = static_cast<std::uint32_t>(tree.Label().size());
    labels_ += tree.Label();
    node.SlotsStart = static_cast<std::uint32_t>(slots_.size());
    node.SlotCount = static_cast<std::uint32_t>(tree.Indexes().size());
    for (const int index : tree.Indexes()) slots_.emplace_back(index);
    const std::vector<const TTrieNode*> children = tree.Children();
    // The children are queued just below, so the first takes the next free position: a root with
    // two children gets FirstChild 1, and the children of node 1 then start at 3.
    node.FirstChild = static_cast<std::uint32_t>(order.size());
    node.ChildCount = static_cast<std::uint32_t>(children.size());
    for (const TTrieNode* child : children) {
      if (at == 0) {
        rootChildren_[static_cast<unsigned char>(child->Label().front())] =
            static_cast<std::uint32_t>(order.size());
      }
      order.push_back(child);
      keys_.push_back(child->Label().front());
    }
    // Done last because growing nodes_ can move its storage and leave `node` dangling.
    nodes_.resize(order.size());
  }
}

}  // namespace veq
