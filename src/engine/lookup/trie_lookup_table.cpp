/*
 * Collects rule shortcuts in a mutable radix tree, then answers requests from a compact layout of
 * it. The first lookup builds the layout and empties the tree; a later TryAdd pours the layout
 * back. TryAdd also sets hash bits for the start of each shortcut, and AppendMatches walks only
 * from URL positions whose bits pass. A bit may pass a position that begins no shortcut but never
 * hides one that does, so every inserted key must set its bits too.
 */
#include "engine/lookup/trie_lookup_table.h"

#include <type_traits>

#include "rules/simple_regex.h"

namespace veq {

std::vector<const TTrieNode*> TTrieNode::Children() const {
  if (child_) return {child_.get()};
  std::vector<const TTrieNode*> children;
  children.reserve(children_.size());
  for (const std::unique_ptr<TTrieNode>& child : children_) children.push_back(child.get());
  return children;
}

// Siblings differ in their first unit, so one unit decides. A key's place in childKeys_ is its
// child's place in children_, and labels below the root are never empty, which front() needs.
TTrieNode* TTrieNode::FindChild(char unit) const {
  if (child_) return child_->label_.front() == unit ? child_.get() : nullptr;
  const std::size_t at = childKeys_.find(unit);
  return at == std::string::npos ? nullptr : children_[at].get();
}

void TTrieNode::AddChild(std::unique_ptr<TTrieNode> node) {
  if (!child_ && children_.empty()) {
    child_ = std::move(node);
    return;
  }
  // The second child moves the first into the vectors. Its key is read before the move, which
  // leaves child_ null so that FindChild turns to childKeys_.
  if (child_) {
    childKeys_.push_back(child_->label_.front());
    children_.push_back(std::move(child_));
  }
  childKeys_.push_back(node->label_.front());
  children_.push_back(std::move(node));
}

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
    // The key leaves the label midway, so the edge is split. Adding «/adv» where «/ads» stands
    // gives common 3: the node keeps «/ad», a tail «s» takes its old children and indexes, and a
    // leaf «v» gets the new index.
    auto tail = std::make_unique<TTrieNode>(std::string(label.substr(common)));
    tail->child_ = std::move(child->child_);
    tail->childKeys_ = std::move(child->childKeys_);
    tail->children_ = std::move(child->children_);
    // Moved-from containers have unspecified contents, so they are cleared before the node is used
    // again with the tail as its one child.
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
    : fetcher_(std::move(storage)), root_(std::string()) {}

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
  // Tables are filled before any lookup; a lookup after more rules lays the tree out again.
  if (compactOwner_) {
    // The raw pointer is cleared before its layout is destroyed. No lock is taken, so no lookup
    // may run meanwhile. The prefix bits stay, as the keys put back still need them.
    compactOwner_->InsertInto(root_);
    compact_.store(nullptr, std::memory_order_relaxed);
    compactOwner_.reset();
  }
  root_.Insert(shortcut, 0, storageIndex);
  if (shortcut.size() >= 4) {
    const std::uint32_t units = Load(shortcut.data(), 4);
    Set(prefixes_.data(), PrefixBit(units));
    // A shortcut of 10 units sets the bit of its first 8; MayBeginAt tests that size wherever 8
    // units are left, so the two must agree on the sizes.
    Set(deepPrefixes_.data(), DeepBit(shortcut.data(), units, DeepSize(shortcut.size())));
  } else {
    Set(shortPrefixes_.data(), ShortBit(Load(shortcut.data(), 3)));
    hasShort_ = true;
  }
  ++count_;
  return true;
}

const TCompactTrie& TTrieLookupTable::Compact() const {
  if (const TCompactTrie* compact = compact_.load(std::memory_order_acquire)) return *compact;
  std::lock_guard lock(compactLock_);
  // Checked again under the lock, as another thread may have built the layout while this one
  // waited. The release store comes last, so a reader that sees the pointer sees a finished
  // layout.
  if (!compactOwner_) {
    compactOwner_ = std::make_unique<const TCompactTrie>(root_);
    root_ = TTrieNode(std::string());
    compact_.store(compactOwner_.get(), std::memory_order_release);
  }
  return *compactOwner_;
}

void TTrieLookupTable::AppendMatches(const IRequest& request, TNetworkRules& result) const {
  const std::string_view url = request.GetUrlLowercase();
  const TCompactTrie& compact = Compact();
  const std::uint32_t typeBit = TRuleSlot::TypeBit(request.GetRequestType());
  const bool thirdParty = request.IsThirdParty();
  // The path proved the shortcut, so the rules match without the shortcut test.
  const auto matchSlots = [&](std::span<const TRuleSlot> slots) {
    for (const TRuleSlot& slot : slots) {
      if (!slot.MayMatch(typeBit, thirdParty)) continue;
      const INetworkRule* rule = fetcher_.Fetch(slot);
      if (rule != nullptr && rule->Match(request, false))
        result.push_back(TRuleFetcher::Kept(slot));
    }
  };
  // Every shortcut in the tree has at least 3 code units; the last position has three left.
  if (url.size() < 3) return;
  // For a URL of 5 units this is 2: the loop takes starts 0 and 1, where four units can be read,
  // and leaves 2 to the test at the end.
  const std::size_t last = url.size() - 3;
  // The loop is made twice, for tables with and without three-unit shortcuts. A walk waits
  // until the next start is found, while its first record is fetched.
  const auto scan = [&](auto hasShort) {
    TCompactTrie::TStart waiting;
    for (std::size_t start = 0; start < last; ++start) {
      if (!MayBeginAt(url.data() + start, url.size() - start, hasShort, compact)) continue;
      const TCompactTrie::TStart next =
          compact.BeginFour(url, start, Load(url.data() + start, 4), hasShort);
      // The hashed bits let some positions through that have no path in the tree; the waiting
      // start is then kept for the next round.
      if (next.At == 0) continue;
      compact.Walk(url, waiting, matchSlots);
      waiting = next;
    }
    compact.Walk(url, waiting, matchSlots);
  };
  if (hasShort_) {
    scan(std::true_type());
  } else {
    scan(std::false_type());
  }
  // Only a three-unit shortcut fits here, and a four-unit load would read past the URL's end.
  if (hasShort_ && Test(shortPrefixes_.data(), ShortBit(Load(url.data() + last, 3)))) {
    compact.Walk(url, compact.Begin(url, last), matchSlots);
  }
}

}  // namespace veq
