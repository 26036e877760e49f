#pragma once
// Indexes rules by their URL shortcut in a radix tree; a request reaches every rule whose
// shortcut occurs in its lower-cased URL, by walking the tree from each position of the URL.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lookup_table.h"
#include "engine/rule_storage.h"

namespace veq {

// One node of the tree: the text on the edge from its parent and the indexes of the shortcuts
// that end here. A node has no child, one in `child_`, or several in `children_` with their
// first code units in `childKeys_` (a byte search there beats hashing at every URL position).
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

  TNetworkRules MatchAll(const IRequest& request) const override;
  bool TryAdd(const TRuleParts& parts, int storageIndex) override;
  int RulesCount() const override { return count_; }

  // The indexes whose shortcut occurs in `url`, once per occurrence, by start position.
  std::vector<int> Collect(std::string_view url) const;
  // Empty, shorter than 3, or a bare URL prefix such as «http» or «https://».
  static bool IsRefusedShortcut(std::string_view shortcut);

 private:
  int count_ = 0;
  IRuleStoragePtr storage_;
  TTrieNode root_;
};

}  // namespace veq
