#pragma once
// The trie table's radix tree laid out for lookups: one record per node, each holding its label,
// the first code units of its children and their positions, so that a step down the tree reads
// one record. The tree scatters its nodes over the heap; here each record is followed by its
// subtree's, so that a walk, which mostly starts a few levels down, reads neighbouring lines.
// Built once from a finished tree and never changed.

#include <array>
#include <bit>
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

  // Inserts every shortcut with its storage indexes into `root`, each node's in their order: the
  // tree again, for a table that takes rules after it let its tree go.
  void InsertInto(TTrieNode& root) const;

  // Where a walk from a position begins: the record whose label starts at `Q` of the URL, with
  // its first `Matched` units known to be there; `At` is 0 when no shortcut begins there.
  struct TStart {
    std::size_t Q = 0;
    std::uint32_t At = 0;
    std::uint32_t Matched = 0;
  };
  // The start for the position `start` of `url`, from the root.
  TStart Begin(std::string_view url, std::size_t start) const {
    return {start, rootChildren_[static_cast<unsigned char>(url[start])], 1};
  }
  // The same for a position with at least four code units left, `units` the first four: the
  // walk starts where those four lead, found in one table, not from the root. A table whose
  // tree has shortcuts of three units says so in `hasShort`. The record is fetched ahead: the
  // caller walks it after looking for the next start.
  TStart BeginFour(std::string_view url, std::size_t start, std::uint32_t units,
                   bool hasShort) const {
    const std::uint32_t jump = FindJump(units);
    if (jump == 0 || (jump == kNoJump && hasShort)) return Begin(url, start);
    if (jump == kNoJump) return {};
    const std::uint32_t matched = (jump & 3U) + 1;
    __builtin_prefetch(records_.data() + (jump & ~3U));
    return {start + 4 - matched, jump & ~3U, matched};
  }
  // Fetches ahead what BeginFour reads first for these units.
  void FetchJump(std::uint32_t units) const { __builtin_prefetch(jumps_.data() + JumpSlot(units)); }
  // Calls `visit` with the slots of every node whose path from the root is the text of `url`
  // from the position of `begin`, the shallower first.
  template <typename Visit>
  void Walk(std::string_view url, TStart begin, Visit&& visit) const {
    if (begin.At != 0) WalkFrom(url, begin, visit);
  }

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
  // The position of `unit` among the `count` keys from `keys`, or `count`. Reads eight keys at a
  // time: a node's keys may run past the next word, and the records end with a word of padding.
  static std::uint32_t FindKey(const char* keys, std::uint32_t count, char unit) {
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t kOnes = 0x0101010101010101U;
    constexpr std::uint64_t kHighs = 0x8080808080808080U;
    const std::uint64_t pattern = kOnes * static_cast<unsigned char>(unit);
    for (std::uint32_t base = 0; base < count; base += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, keys + base, sizeof word);
      word ^= pattern;
      // The lowest byte flagged here is the first zero byte (borrows only flag higher ones).
      const std::uint64_t zeros = (word - kOnes) & ~word & kHighs;
      if (zeros != 0) {
        const std::uint32_t found = base + static_cast<std::uint32_t>(std::countr_zero(zeros)) / 8;
        return found < count ? found : count;
      }
    }
    return count;
  }
  THeader HeaderAt(std::uint32_t at) const {
    THeader header;
    std::memcpy(&header, records_.data() + at, sizeof header);
    return header;
  }

  // Where a walk goes on after its first four units: the record (a multiple of 4) whose label
  // holds the fourth unit, with the count of its label's units those four cover, less one, in
  // the low bits; 0 when a three-unit shortcut ends on the way, kNoJump when no shortcut of
  // four or more units begins with them.
  static constexpr std::uint32_t kNoJump = ~std::uint32_t{0};
  struct TJump {
    std::uint32_t Units;
    std::uint32_t Jump;
  };
  void AddJumps();
  std::uint32_t JumpSlot(std::uint32_t units) const { return (units * 0x9E3779B1U) >> jumpShift_; }
  std::uint32_t FindJump(std::uint32_t units) const {
    for (std::uint32_t at = JumpSlot(units);; at = (at + 1) & jumpMask_) {
      const TJump& jump = jumps_[at];
      if (jump.Jump == kNoJump || jump.Units == units) return jump.Jump;
    }
  }
  // Walk, for a start that has a record.
  template <typename Visit>
  void WalkFrom(std::string_view url, TStart begin, Visit&& visit) const;

  std::vector<char> records_;  // the root's record first, then a word of padding
  std::vector<TRuleSlot> slots_;
  std::array<std::uint32_t, 256> rootChildren_{};  // by code unit; 0 for none
  std::vector<TJump> jumps_;                       // open addressing, at most half full
  std::uint32_t jumpMask_ = 0;
  int jumpShift_ = 32;
};

template <typename Visit>
void TCompactTrie::WalkFrom(std::string_view url, TStart begin, Visit&& visit) const {
  std::size_t q = begin.Q;
  std::uint32_t at = begin.At;
  std::uint32_t matched = begin.Matched;
  while (true) {
    const THeader header = HeaderAt(at);
    const char* label = records_.data() + at + sizeof(THeader);
    if (header.LabelSize > url.size() - q) return;
    for (std::uint32_t i = matched; i < header.LabelSize; ++i) {
      if (label[i] != url[q + i]) return;
    }
    if (header.SlotCount != 0)
      visit(std::span(slots_.data() + header.SlotsStart, header.SlotCount));
    q += header.LabelSize;
    if (q == url.size()) return;
    const char* keys = label + header.LabelSize;
    const char unit = url[q];
    const std::uint32_t child = FindKey(keys, header.ChildCount, unit);
    if (child == header.ChildCount) return;
    std::memcpy(&at, records_.data() + at + KeysEnd(header) + 4 * child, sizeof at);
    // The child's first unit was its key.
    matched = 1;
  }
}

}  // namespace veq
