/*
 * Gives one evaluation its document order, its namespace nodes and its work limit. The
 * TXEvaluation constructor climbs to the top of the tree and numbers nodes and attributes in one
 * preorder walk, and OrderKey later turns those numbers into sort keys. Namespace nodes have no
 * record in the tree, so NamespaceNodes builds them on first request and they borrow their
 * element's number. Charge adds up the work and throws once the limit is passed, which ends the
 * evaluation.
 */
#include "rules/xpath/xpath_evaluation.h"

#include <unordered_set>

#include "rules/xpath/xpath_error.h"

namespace veq {
namespace {

// A namespace node carries no attribute, so it yields its element's record; OrderKey tells the two
// apart by the namespace index.
const void* OrderId(const TXNode& n) {
  return n.attribute != nullptr ? static_cast<const void*>(n.attribute)
                                : static_cast<const void*>(n.node);
}

// Parent returns nothing for attributes and namespace nodes, so the climb has to begin at their
// owner element.
TXNode TopOf(const TXNode& n) {
  TXNode top = n.ns != nullptr || n.attribute != nullptr ? TXDom::Owner(n) : n;
  for (TXNode up = TXDom::Parent(top); up; up = TXDom::Parent(up)) top = up;
  return top;
}

std::size_t CountNodes(const TXNode& top) {
  std::size_t count = 0;
  for (TXNode n = top; n; n = TXDom::NextInSubtree(n, top, false)) {
    ++count;
    for (TXNode a = TXDom::FirstAttribute(n); a; a = TXDom::NextAttribute(a)) ++count;
  }
  return count;
}

}  // namespace

TXNodeNumbers::TXNodeNumbers(std::size_t count) {
  // A power of two lets mask_ stand in for a modulo. At least half the slots stay free (100 nodes
  // get 256), which Find needs: its probe for an unknown id stops only at a free slot.
  std::size_t capacity = 16;
  while (capacity < count * 2) capacity *= 2;
  slots_.assign(capacity, {nullptr, 0});
  mask_ = capacity - 1;
}

std::size_t TXNodeNumbers::Slot(const void* id) const noexcept {
  const auto bits = reinterpret_cast<std::uintptr_t>(id);
  return static_cast<std::size_t>((bits >> 3) * 0x9E3779B97F4A7C15ull >> 20) & mask_;
}

void TXNodeNumbers::Add(const void* id, std::uint32_t number) {
  std::size_t slot = Slot(id);
  while (slots_[slot].first != nullptr && slots_[slot].first != id) slot = (slot + 1) & mask_;
  slots_[slot] = {id, number};
}

bool TXNodeNumbers::Find(const void* id, std::uint32_t& number) const noexcept {
  for (std::size_t slot = Slot(id); slots_[slot].first != nullptr; slot = (slot + 1) & mask_) {
    if (slots_[slot].first == id) {
      number = slots_[slot].second;
      return true;
    }
  }
  return false;
}

TXEvaluation::TXEvaluation(const TXNode& contextNode, std::uint64_t maxWork)
    : order_(CountNodes(TopOf(contextNode))), maxWork_(maxWork) {
  const TXNode top = TopOf(contextNode);
  std::uint32_t number = 0;
  for (TXNode n = top; n; n = TXDom::NextInSubtree(n, top, false)) {
    Charge(1);
    order_.Add(OrderId(n), number++);
    // Attributes come between their element and its children: element 5 with two attributes gives
    // them 6 and 7, and its first child 8.
    for (TXNode a = TXDom::FirstAttribute(n); a; a = TXDom::NextAttribute(a)) {
      order_.Add(OrderId(a), number++);
    }
  }
}

std::uint64_t TXEvaluation::OrderKey(const TXNode& n) const {
  // Every sort and order comparison looks nodes up here.
  Charge(1);
  std::uint32_t number;
  if (!order_.Find(OrderId(n), number)) {
    throw EXPathError("Unexpected: could not determine node order");
  }
  // A namespace node sorts right after its element, before the element's attributes.
  const std::uint64_t sub = n.ns != nullptr ? n.ns->index + 1 : 0;
  // Element 5 has the key 5 << 32, its second namespace node (5 << 32) | 2 and its first attribute
  // 6 << 32.
  return (static_cast<std::uint64_t>(number) << 32) | sub;
}

const std::vector<TXNode>& TXEvaluation::NamespaceNodes(const TXNode& element) {
  // Growth of the map leaves its elements in place, so a returned reference stays valid through
  // later calls.
  auto [it, added] = namespaceNodes_.try_emplace(element.node);
  if (!added) return it->second;

  std::vector<std::pair<std::string, std::string>> pairs = {
      {"xml", std::string(TXDom::kXmlNamespace)}};
  std::unordered_set<std::string> seen = {"xml"};
  for (TXNode e = element; e && TXDom::Kind(e) == TXNodeKind::Element; e = TXDom::Parent(e)) {
    for (TXNode a = TXDom::FirstAttribute(e); a; a = TXDom::NextAttribute(a)) {
      Charge(1);
      const std::string_view name = TXDom::Name(a);
      if (!TXDom::IsNamespaceDeclaration(name)) continue;
      // "xmlns" gives the empty prefix and "xmlns:a" gives "a".
      std::string prefix(name.substr(name.size() > 5 ? 6 : 5));
      // The walk goes outwards, so the first declaration met for a prefix is the one in scope.
      if (!seen.insert(prefix).second) continue;
      // An empty URI undeclares the prefix, hiding outer declarations of it.
      const std::string_view uri = TXDom::Value(a);
      if (!uri.empty()) pairs.emplace_back(std::move(prefix), std::string(uri));
    }
  }
  for (auto& [prefix, uri] : pairs) {
    const auto index = static_cast<std::uint32_t>(it->second.size());
    const TXNamespaceNode& ns =
        namespaceStore_.emplace_back(TXNamespaceNode{std::move(prefix), std::move(uri), index});
    it->second.push_back(TXNode{element.node, nullptr, &ns});
  }
  return it->second;
}

void TXEvaluation::Charge(std::uint64_t units) const {
  work_ += units;
  if (work_ > maxWork_) throw EXPathError("XPath evaluation exceeded its work limit");
}

std::string TXEvaluation::StringValue(const TXNode& n) const {
  std::string out;
  switch (TXDom::Kind(n)) {
    case TXNodeKind::Element:
    case TXNodeKind::Document:
    case TXNodeKind::DocumentFragment:
      // Text at any depth is joined in document order, without comments: <a>x<b>y</b><!--z--></a>
      // gives "xy".
      for (TXNode d = TXDom::FirstChild(n); d; d = TXDom::NextInSubtree(d, n, false)) {
        Charge(1);
        const TXNodeKind kind = TXDom::Kind(d);
        if (kind == TXNodeKind::Text || kind == TXNodeKind::CData) out += TXDom::Value(d);
      }
      break;
    default:
      out = TXDom::Value(n);
      break;
  }
  // Text costs one unit per 64 bytes: 640 bytes add 10, fewer than 64 add nothing.
  Charge(out.size() / 64);
  return out;
}

}  // namespace veq
