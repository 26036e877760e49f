/*
 * Turns a finished radix tree into one byte array of records, one array of slots and a jump table
 * keyed by the first four code units, and can feed the records back into a tree. The constructor
 * calls AddJumps last, since that reads the finished records and rootChildren_. Record positions
 * are byte offsets and multiples of 4, which leaves the two low bits of a jump free for a count.
 */
#include "engine/lookup/compact_trie.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/lookup/trie_lookup_table.h"

namespace veq {

TCompactTrie::TCompactTrie(const TTrieNode& root) {
  // Depth first, children in key order; every record's position is known before any is written.
  std::vector<const TTrieNode*> order;
  std::unordered_map<const TTrieNode*, std::uint32_t> positions;
  std::vector<const TTrieNode*> pending{&root};
  std::size_t size = 0;
  while (!pending.empty()) {
    const TTrieNode& node = *pending.back();
    pending.pop_back();
    const std::vector<const TTrieNode*> children = node.Children();
    // The last one pushed is popped first, so the reversed children come off in key order and each
    // subtree directly follows its parent.
    pending.insert(pending.end(), children.rbegin(), children.rend());
    order.push_back(&node);
    positions.emplace(&node, static_cast<std::uint32_t>(size));
    const THeader header{0, 0, static_cast<std::uint32_t>(node.Label().size()),
                         static_cast<std::uint32_t>(children.size())};
    // A label of 5 units with 2 children takes 16 + 5 + 2 = 23 bytes, rounded up to 24, plus 8 for
    // the positions: 32 in all.
    size += KeysEnd(header) + 4 * children.size();
  }
  records_.resize(size + sizeof(std::uint64_t));
  for (const TTrieNode* node : order) {
    const std::vector<const TTrieNode*> children = node->Children();
    const THeader header{static_cast<std::uint32_t>(slots_.size()),
                         static_cast<std::uint32_t>(node->Indexes().size()),
                         static_cast<std::uint32_t>(node->Label().size()),
                         static_cast<std::uint32_t>(children.size())};
    for (const int index : node->Indexes()) slots_.emplace_back(index);
    char* record = records_.data() + positions.at(node);
    std::memcpy(record, &header, sizeof header);
    std::memcpy(record + sizeof header, node->Label().data(), node->Label().size());
    char* keys = record + sizeof header + node->Label().size();
    char* childPositions = record + KeysEnd(header);
    for (std::size_t i = 0; i < children.size(); ++i) {
      const std::uint32_t position = positions.at(children[i]);
      keys[i] = children[i]->Label().front();
      std::memcpy(childPositions + 4 * i, &position, 4);
      // Position 0 is the root's own record, so it is free to mean that no child starts with this
      // unit.
      if (node == &root) rootChildren_[static_cast<unsigned char>(keys[i])] = position;
    }
  }
  AddJumps();
}

void TCompactTrie::InsertInto(TTrieNode& root) const {
  // Depth first from the root's record, with the path's length at each record.
  std::string path;
  std::vector<std::pair<std::uint32_t, std::size_t>> pending{{0, 0}};
  while (!pending.empty()) {
    const auto [at, depth] = pending.back();
    pending.pop_back();
    const THeader header = HeaderAt(at);
    // Cuts the path back to the parent's, which the siblings walked before have only extended.
    path.resize(depth);
    path.append(records_.data() + at + sizeof(THeader), header.LabelSize);
    for (std::uint32_t i = 0; i < header.SlotCount; ++i) {
      root.Insert(path, 0, slots_[header.SlotsStart + i].StorageIndex());
    }
    const char* children = records_.data() + at + KeysEnd(header);
    for (std::uint32_t i = 0; i < header.ChildCount; ++i) {
      std::uint32_t child = 0;
      std::memcpy(&child, children + 4 * i, sizeof child);
      pending.emplace_back(child, path.size());
    }
  }
}

void TCompactTrie::AddJumps() {
  // Every path of four units, from the children of the root down to the record that holds the
  // fourth unit.
  struct TStep {
    std::uint32_t At;
    std::string Path;
    bool PassesSlots;  // a node on the way, before the fourth unit, has slots
  };
  std::vector<TStep> steps;
  for (const std::uint32_t at : rootChildren_) {
    if (at != 0) steps.push_back({at, std::string(), false});
  }
  std::vector<TJump> found;
  while (!steps.empty()) {
    TStep step = std::move(steps.back());
    steps.pop_back();
    const THeader header = HeaderAt(step.At);
    const char* label = records_.data() + step.At + sizeof(THeader);
    const std::size_t before = step.Path.size();
    step.Path.append(label, std::min<std::size_t>(header.LabelSize, 4 - before));
    if (step.Path.size() == 4) {
      std::uint32_t units = 0;
      std::memcpy(&units, step.Path.data(), 4);
      const auto matched = static_cast<std::uint32_t>(4 - before);
      // For a path "ab" and a label "cdef", before and matched are both 2, so the jump is At | 1
      // and BeginFour begins at start + 2. A path with slots on the way stores 0, which sends
      // BeginFour to the root so that the shorter shortcut is visited too.
      found.push_back({units, step.PassesSlots ? 0 : step.At | (matched - 1)});
      continue;
    }
    const bool passesSlots = step.PassesSlots || header.SlotCount != 0;
    const char* children = records_.data() + step.At + KeysEnd(header);
    for (std::uint32_t i = 0; i < header.ChildCount; ++i) {
      std::uint32_t child = 0;
      std::memcpy(&child, children + 4 * i, sizeof child);
      steps.push_back({child, step.Path, passesSlots});
    }
  }
  // 20 jumps give a size of 64 and a shift of 26, so the top 6 bits of the hash pick the cell. At
  // least half the cells stay empty, and an empty cell is what ends the probing in FindJump.
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * found.size(), 16));
  jumps_.assign(size, TJump{0, kNoJump});
  jumpMask_ = static_cast<std::uint32_t>(size - 1);
  jumpShift_ = 32 - std::countr_zero(size);
  for (const TJump& jump : found) {
    // This must stay the same hash as in JumpSlot, or lookups would start probing at another cell.
    std::uint32_t at = (jump.Units * 0x9E3779B1U) >> jumpShift_;
    while (jumps_[at].Jump != kNoJump) at = (at + 1) & jumpMask_;
    jumps_[at] = jump;
  }
}

}  // namespace veq
