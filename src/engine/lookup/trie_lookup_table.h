#pragma once
// Indexes rules by their URL shortcut in a radix tree; a request reaches every rule whose
// shortcut occurs in its lower-cased URL, by walking the tree from each position of the URL.

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lookup/compact_trie.h"
#include "engine/lookup/lookup_table.h"
#include "engine/lookup/rule_slot.h"
#include "engine/storage/rule_storage.h"

namespace veq {

// One node of the tree: the text on the edge from its parent and the indexes of the shortcuts
// that end here. A node has no child, one in `child_`, or several in `children_` with their
// first code units in `childKeys_`.
class TTrieNode {
 public:
  explicit TTrieNode(std::string label) : label_(std::move(label)) {}

  void AddIndex(int index) { indexes_.push_back(index); }
  TTrieNode* FindChild(char unit) const;
  void AddChild(std::unique_ptr<TTrieNode> node);
  // Inserts the rest of `key` from `position` below this node.
  void Insert(std::string_view key, std::size_t position, int index);

  const std::string& Label() const { return label_; }
  const std::vector<int>& Indexes() const { return indexes_; }
  std::vector<const TTrieNode*> Children() const;

 private:
  std::unique_ptr<TTrieNode> child_;
  std::string childKeys_;
  std::vector<std::unique_ptr<TTrieNode>> children_;
  std::string label_;
  std::vector<int> indexes_;
};

class TTrieLookupTable final : public ILookupTable {
 public:
  explicit TTrieLookupTable(IRuleStoragePtr storage);

  void AppendMatches(const IRequest& request, TNetworkRules& result) const override;
  bool TryAdd(const TRuleParts& parts, int storageIndex) override;
  int RulesCount() const override { return count_; }

  // Empty, shorter than 3, or a bare URL prefix such as «http» or «https://».
  static bool IsRefusedShortcut(std::string_view shortcut);

 private:
  // Most URL positions begin no shortcut; a clear bit spares them the walk from the root. A
  // shortcut of four or more code units sets a bit for the hash of its first four, one of three
  // a bit in a smaller map of its own: four units tell far more positions apart than three.
  // A position whose first four units pass is tested again on longer units: many shortcuts share
  // their first four units with common URL text («/ads», «.com») and part only later. A shortcut
  // sets one bit in the second map, for its first 12, 8 or 4 units, the most it has.
  static constexpr int kPrefixBits = 16;
  static constexpr int kShortBits = 14;
  static constexpr int kDeepBits = 17;
  static constexpr int kLineBits = 9;  // the bits of a 64-byte line
  static std::uint32_t Load(const char* text, std::size_t size) {
    std::uint32_t units = 0;
    std::memcpy(&units, text, size);
    return units;
  }
  static std::uint64_t Load8(const char* text) {
    std::uint64_t units = 0;
    std::memcpy(&units, text, sizeof units);
    return units;
  }
  // The first three units of four loaded by Load(text, 4), as Load(text, 3) gives them.
  static constexpr std::uint32_t kFirstThree =
      std::endian::native == std::endian::little ? 0x00FFFFFFU : 0xFFFFFF00U;
  static std::uint32_t PrefixBit(std::uint32_t units) {
    return (units * 0x9E3779B1U) >> (32 - kPrefixBits);
  }
  static std::uint32_t ShortBit(std::uint32_t units) {
    return (units * 0x9E3779B1U) >> (32 - kShortBits);
  }
  // The bit of the first `size` (12, 8 or 4) units from `text`, whose first four are `units`.
  // The first four pick a 64-byte line, so that one position's tests read one line; the size is
  // hashed too, so that keys of different sizes do not share their collisions.
  static std::uint32_t DeepBit(const char* text, std::uint32_t units, std::size_t size) {
    const std::uint64_t head = size >= 8 ? Load8(text) : units;
    const std::uint64_t tail = (size >= 12 ? Load(text + 8, 4) : 0) + size;
    const std::uint64_t mixed = (head * 0x9E3779B97F4A7C15U) ^ (tail * 0xC2B2AE3D27D4EB4FU);
    const std::uint32_t line = PrefixBit(units) >> (kPrefixBits - (kDeepBits - kLineBits));
    return (line << kLineBits) | static_cast<std::uint32_t>(mixed >> (64 - kLineBits));
  }
  static std::size_t DeepSize(std::size_t size) { return size >= 12 ? 12 : size >= 8 ? 8 : 4; }
  static bool Test(const std::uint64_t* bits, std::uint32_t bit) {
    return ((bits[bit / 64] >> (bit % 64)) & 1U) != 0;
  }
  static void Set(std::uint64_t* bits, std::uint32_t bit) {
    bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  // A position with at least four code units left, `left` of them from `text`; `hasShort` is
  // `hasShort_`, a constant in the caller's loop. The walk's table entry for the first four
  // units is fetched while the longer units are tested.
  bool MayBeginAt(const char* text, std::size_t left, bool hasShort,
                  const TCompactTrie& compact) const {
    const std::uint32_t units = Load(text, 4);
    if (Test(prefixes_.data(), PrefixBit(units))) {
      compact.FetchJump(units);
      if (left >= 12 && Test(deepPrefixes_.data(), DeepBit(text, units, 12))) return true;
      if (left >= 8 && Test(deepPrefixes_.data(), DeepBit(text, units, 8))) return true;
      if (Test(deepPrefixes_.data(), DeepBit(text, units, 4))) return true;
    }
    return hasShort && Test(shortPrefixes_.data(), ShortBit(units & kFirstThree));
  }
  // The tree laid out for lookups, made on the first lookup after the last TryAdd; the tree
  // itself then goes, and a later TryAdd makes it again from the layout.
  const TCompactTrie& Compact() const;

  int count_ = 0;
  TRuleFetcher fetcher_;
  mutable TTrieNode root_;
  std::array<std::uint64_t, (1U << kPrefixBits) / 64> prefixes_{};
  std::array<std::uint64_t, (1U << kShortBits) / 64> shortPrefixes_{};
  alignas(64) std::array<std::uint64_t, (1U << kDeepBits) / 64> deepPrefixes_{};
  bool hasShort_ = false;
  mutable std::mutex compactLock_;
  mutable std::unique_ptr<const TCompactTrie> compactOwner_;
  mutable std::atomic<const TCompactTrie*> compact_{nullptr};
};

}  // namespace veq
