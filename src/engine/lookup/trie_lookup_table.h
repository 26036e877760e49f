#pragma once
// Indexes rules by their URL shortcut in a radix tree; a request reaches every rule whose
// shortcut occurs in its lower-cased URL, by walking the tree from each position of the URL.

#include <array>
#include <atomic>
#include <cstdint>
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
  // A bit per hash of the first three code units of a shortcut (all have at least three). Most
  // URL positions begin no shortcut, and a clear bit spares them the walk from the root.
  static constexpr int kPrefixBits = 18;
  static std::uint32_t PrefixBit(const char* text) {
    const std::uint32_t prefix = (static_cast<unsigned char>(text[0]) << 16U) |
                                 (static_cast<unsigned char>(text[1]) << 8U) |
                                 static_cast<unsigned char>(text[2]);
    return (prefix * 0x9E3779B1U) >> (32 - kPrefixBits);
  }
  bool MayBeginAt(const char* text) const {
    const std::uint32_t bit = PrefixBit(text);
    return ((prefixes_[bit / 64] >> (bit % 64)) & 1U) != 0;
  }
  // The tree laid out for lookups, made on the first lookup after the last TryAdd.
  const TCompactTrie& Compact() const;

  int count_ = 0;
  TRuleFetcher fetcher_;
  TTrieNode root_;
  std::array<std::uint64_t, (1U << kPrefixBits) / 64> prefixes_{};
  mutable std::mutex compactLock_;
  mutable std::unique_ptr<const TCompactTrie> compactOwner_;
  mutable std::atomic<const TCompactTrie*> compact_{nullptr};
};

}  // namespace veq
