/*
 * Stores each rule's storage index under its shortcut in a tree whose edges carry whole strings,
 * and at match time turns a URL into candidate indexes. TryAdd extracts the shortcut and inserts
 * it; MatchAll collects candidates, fetches their rules from the storage and lets each rule
 * decide. A shortcut hit is only a preselection, never a match in itself.
 */
#include "engine/trie_lookup_table.h"

#include <exception>

#include "rules/simple_regex.h"

namespace veq {

// Siblings differ in their first code unit, so one unit picks the only possible child.
// `childKeys_[i]` must stay the first unit of `children_[i]`.
TTrieNode* TTrieNode::FindChild(char unit) const {
  if (child_) return child_->label_.front() == unit ? child_.get() : nullptr;
  const std::size_t at = childKeys_.find(unit);
  return at == std::string::npos ? nullptr : children_[at].get();
}

// The caller must have found no child with the same first unit, and the label must not be empty
// because `front()` is read. A second child moves the single one into the arrays; that move
// empties `child_`, which makes FindChild search the arrays from then on.
void TTrieNode::AddChild(std::unique_ptr<TTrieNode> node) {
  if (!child_ && children_.empty()) {
    child_ = std::move(node);
    return;
  }
  if (child_) {
    childKeys_.push_back(child_->label_.front());
    children_.push_back(std::move(child_));
  }
  childKeys_.push_back(node->label_.front());
  children_.push_back(std::move(node));
}

// Follows matching labels and splits the one that matches only in part. Adding «banking» to a tree
// with «banner» shares 3 units: the old node is cut to «ban», and «ner» and «king» become its
// children. A repeated shortcut ends at the same node and just appends its index.
void TTrieNode::Insert(std::string_view key, std::size_t position, int index) {
  TTrieNode* node = this;
  while (true) {
    if (position == key.size()) {
      node->AddIndex(index);
      return;
    }
    TTrieNode* child = node->FindChild(key[position]);
    if (child == nullptr) {
      auto leaf = std::make_unique<TTrieNode>(std::string(key.substr(position)));
      leaf->AddIndex(index);
      node->AddChild(std::move(leaf));
      return;
    }
    const std::string_view label = child->label_;
    std::size_t common = 0;
    while (common < label.size() && position + common < key.size() &&
           label[common] == key[position + common]) {
      ++common;
    }
    if (common == label.size()) {
      node = child;
      position += common;
      continue;
    }
    // The split keeps the existing node as the upper half, so the parent's pointer and key stay
    // valid. The tail copies its text before the label is shortened, as `label` views that same
    // string.
    auto tail = std::make_unique<TTrieNode>(std::string(label.substr(common)));
    tail->child_ = std::move(child->child_);
    tail->childKeys_ = std::move(child->childKeys_);
    tail->children_ = std::move(child->children_);
    // A moved-from string or vector has no guaranteed content; leftover keys would break the
    // pairing with `children_` when AddChild runs below.
    child->childKeys_.clear();
    child->children_.clear();
    tail->indexes_ = std::move(child->indexes_);
    child->indexes_.clear();
    child->label_.resize(common);
    child->child_ = std::move(tail);
    if (position + common == key.size()) {
      child->AddIndex(index);
    } else {
      auto leaf = std::make_unique<TTrieNode>(std::string(key.substr(position + common)));
      leaf->AddIndex(index);
      child->AddChild(std::move(leaf));
    }
    return;
  }
}

TTrieLookupTable::TTrieLookupTable(IRuleStoragePtr storage)
    : storage_(std::move(storage)), root_(std::string()) {}

bool TTrieLookupTable::IsRefusedShortcut(std::string_view shortcut) {
  const std::size_t n = shortcut.size();
  if (n < 3) return true;
  if (n < 6 && shortcut.starts_with("ws:")) return true;
  return n >= 4 && n < 9 && shortcut.starts_with("http");
}

bool TTrieLookupTable::TryAdd(const TRuleParts& parts, int storageIndex) {
  const std::string_view pattern =
      parts.Text.substr(static_cast<std::size_t>(parts.PatternStart),
                        static_cast<std::size_t>(parts.PatternEnd - parts.PatternStart));
  if (pattern.empty()) return false;
  const std::string shortcut = TSimpleRegex::extractShortcut(pattern);
  if (IsRefusedShortcut(shortcut)) return false;
  root_.Insert(shortcut, 0, storageIndex);
  ++count_;
  return true;
}

std::vector<int> TTrieLookupTable::Collect(std::string_view url) const {
  std::vector<int> collected;
  for (std::size_t start = 0; start < url.size(); ++start) {
    const TTrieNode* node = &root_;
    std::size_t q = start;
    while (q < url.size()) {
      const TTrieNode* child = node->FindChild(url[q]);
      if (child == nullptr) break;
      const std::string& label = child->Label();
      // `compare` clips at the end of the URL, so a label longer than the remaining text is
      // unequal and ends the walk. No sibling could match instead.
      if (url.compare(q, label.size(), label) != 0) break;
      collected.insert(collected.end(), child->Indexes().begin(), child->Indexes().end());
      node = child;
      q += label.size();
    }
  }
  return collected;
}

TNetworkRules TTrieLookupTable::MatchAll(const IRequest& request) const {
  TNetworkRules result;
  for (const int index : Collect(request.GetUrlLowercase())) {
    INetworkRulePtr rule;
    try {
      rule = storage_->RetrieveNetworkRule(index);
    } catch (const std::exception&) {
      // A rule that raises while being fetched is skipped, so the other candidates are still
      // tried.
      continue;
    }
    if (rule && rule->Match(request, false)) result.push_back(std::move(rule));
  }
  return result;
}

}  // namespace veq
