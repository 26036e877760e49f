#pragma once
// The trie table's radix tree laid out for lookups: one record per node in breadth-first order,
// each holding its label, the first code units of its children and their positions, so that a
// step down the tree reads one record. The tree scatters its nodes over the heap; walking from
// every position of a URL reads many of them, and here the upper levels share a few cache lines.
// Built once from a finished tree and never changed.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "engine/lookup/rule_slot.h"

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
  // A record: the header, the label, the children's first code units, padding to 4 bytes, then
  // the children's record positions.
  struct THeader {
    std::uint32_t SlotsStart;
    std::uint32_t SlotCount;
    std::uint32_t LabelSize;
    std::uint32_t ChildCount;
  };

  static std::size_t KeysEnd(const THeader& header) {
    return (sizeof(THeader) + header.LabelSize + header.ChildCount + 3) & ~std::size_t{3};
  }
  THeader HeaderAt(std::uint32_t at) const {
    THeader header;
    std::memcpy(&header, records_.data() + at, sizeof header);
    return header;
  }

  std::vector<char> records_;  // the root's record first
  std::vector<TRuleSlot> slots_;
  std::array<std::uint32_t, 256> rootChildren_{};  // by code unit; 0 for none
};

template <typename Visit>
void TCompactTrie::Walk(std::string_view url, std::size_t start, Visit&& visit) const {
  std::uint32_t at = rootChildren_[static_cast<unsigned char>(url[start])];
  std::size_t q = start;
  while (at != 0) {
    const THeader header = HeaderAt(at);
    const char* label = records_.data() + at + sizeof(THeader);
    // The first code unit was the child key; compare the rest of the label.
    if (header.LabelSize > url.size() - q) return;
    for (std::uint32_t i = 1; i < header.LabelSize; ++i) {
      if (label[i] != url[q + i]) return;
    }
    if (header.SlotCount != 0)
      visit(std::span(slots_.data() + header.SlotsStart, header.SlotCount));
    q += header.LabelSize;
    if (q == url.size()) return;
    const char* keys = label + header.LabelSize;
    const char unit = url[q];
    std::uint32_t child = 0;
    while (child < header.ChildCount && keys[child] != unit) ++child;
    if (child == header.ChildCount) return;
    std::memcpy(&at, records_.data() + at + KeysEnd(header) + 4 * child, sizeof at);
  }
}

}  // namespace veq
