#include "rules/xpath_evaluation.h"

#include <unordered_set>

#include "rules/xpath_error.h"

namespace veq {
namespace {

const void* OrderId(const TXNode& n) {
  return n.attribute != nullptr ? static_cast<const void*>(n.attribute)
                                : static_cast<const void*>(n.node);
}

}  // namespace

TXEvaluation::TXEvaluation(const TXNode& contextNode, std::uint64_t maxWork) : maxWork_(maxWork) {
  TXNode top = contextNode.ns != nullptr || contextNode.attribute != nullptr
                   ? TXDom::Owner(contextNode)
                   : contextNode;
  for (TXNode up = TXDom::Parent(top); up; up = TXDom::Parent(up)) top = up;

  std::uint32_t number = 0;
  for (TXNode n = top; n; n = TXDom::NextInSubtree(n, top, false)) {
    Charge(1);
    order_.emplace(OrderId(n), number++);
    for (TXNode a = TXDom::FirstAttribute(n); a; a = TXDom::NextAttribute(a)) {
      order_.emplace(OrderId(a), number++);
    }
  }
}

std::uint64_t TXEvaluation::OrderKey(const TXNode& n) const {
  const auto it = order_.find(OrderId(n));
  if (it == order_.end()) throw EXPathError("Unexpected: could not determine node order");
  // A namespace node sorts right after its element, before the element's attributes.
  const std::uint64_t sub = n.ns != nullptr ? n.ns->index + 1 : 0;
  return (static_cast<std::uint64_t>(it->second) << 32) | sub;
}

const std::vector<TXNode>& TXEvaluation::NamespaceNodes(const TXNode& element) {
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
      std::string prefix(name.substr(name.size() > 5 ? 6 : 5));
      if (!seen.insert(prefix).second) continue;
      // An empty URI undeclares the prefix, hiding outer declarations of it.
      const std::string_view uri = TXDom::Value(a);
      if (!uri.empty()) pairs.emplace_back(std::move(prefix), std::string(uri));
    }
  }
  for (auto& [prefix, uri] : pairs) {
    const auto index = static_cast<std::uint32_t>(it->second.size());
    const TXNamespaceNode& ns = namespaceStore_.emplace_back(
        TXNamespaceNode{std::move(prefix), std::move(uri), index});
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
  Charge(out.size() / 64);
  return out;
}

}  // namespace veq
