#include "engine/lookup/compact_trie.h"

#include "engine/lookup/trie_lookup_table.h"

namespace veq {

TCompactTrie::TCompactTrie(const TTrieNode& root) {
  // Breadth first, and every record's position known before any is written.
  std::vector<const TTrieNode*> order{&root};
  std::vector<std::uint32_t> positions;
  std::size_t size = 0;
  for (std::size_t at = 0; at < order.size(); ++at) {
    const TTrieNode& node = *order[at];
    const std::vector<const TTrieNode*> children = node.Children();
    order.insert(order.end(), children.begin(), children.end());
    positions.push_back(static_cast<std::uint32_t>(size));
    const THeader header{0, 0, static_cast<std::uint32_t>(node.Label().size()),
                         static_cast<std::uint32_t>(children.size())};
    size += KeysEnd(header) + 4 * children.size();
  }
  records_.resize(size + sizeof(std::uint64_t));
  std::size_t next = 1;  // the position in `order` of the next node's first child
  for (std::size_t at = 0; at < order.size(); ++at) {
    const TTrieNode& node = *order[at];
    const std::vector<const TTrieNode*> children = node.Children();
    const THeader header{static_cast<std::uint32_t>(slots_.size()),
                         static_cast<std::uint32_t>(node.Indexes().size()),
                         static_cast<std::uint32_t>(node.Label().size()),
                         static_cast<std::uint32_t>(children.size())};
    for (const int index : node.Indexes()) slots_.emplace_back(index);
    char* record = records_.data() + positions[at];
    std::memcpy(record, &header, sizeof header);
    std::memcpy(record + sizeof header, node.Label().data(), node.Label().size());
    char* keys = record + sizeof header + node.Label().size();
    char* childPositions = record + KeysEnd(header);
    for (std::size_t i = 0; i < children.size(); ++i, ++next) {
      keys[i] = children[i]->Label().front();
      std::memcpy(childPositions + 4 * i, &positions[next], 4);
      if (at == 0) rootChildren_[static_cast<unsigned char>(keys[i])] = positions[next];
    }
  }
}

}  // namespace veq
