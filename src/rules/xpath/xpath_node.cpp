/*
 * Maps the XPath node model onto a pugixml tree. A TXNode is a small handle: attributes and
 * namespace nodes carry their element in `node` and are told apart by `attribute` or `ns`, which
 * therefore have to be tested before the pugixml node type. Navigation returns an empty TXNode
 * when there is nowhere to go, which is what ends the callers' loops. Nothing is stored here, and
 * the views returned point into the tree or into a namespace node.
 */
#include "rules/xpath/xpath_node.h"

#include <pugixml.hpp>

namespace veq {
namespace {

pugi::xml_node Dom(const TXNode& n) { return pugi::xml_node(n.node); }

// A null pugixml node becomes an empty TXNode.
TXNode Wrap(pugi::xml_node n) { return TXNode{n.internal_object(), nullptr, nullptr}; }

}  // namespace

TXNodeKind TXDom::Kind(const TXNode& n) noexcept {
  if (n.ns != nullptr) return TXNodeKind::Namespace;
  if (n.attribute != nullptr) return TXNodeKind::Attribute;
  switch (Dom(n).type()) {
    case pugi::node_document:
      return TXNodeKind::Document;
    case pugi::node_element:
      return TXNodeKind::Element;
    case pugi::node_pcdata:
      return TXNodeKind::Text;
    case pugi::node_cdata:
      return TXNodeKind::CData;
    case pugi::node_comment:
      return TXNodeKind::Comment;
    case pugi::node_pi:
      return TXNodeKind::ProcessingInstruction;
    case pugi::node_doctype:
      return TXNodeKind::DocumentType;
    default:
      return TXNodeKind::None;  // the XML declaration is not a node of the model
  }
}

// Empty for attributes and namespace nodes, even though they have an element; ParentOrOwner is the
// call that reaches it.
TXNode TXDom::Parent(const TXNode& n) noexcept {
  if (!n || n.IsAttributeOrNamespace()) return {};
  return Wrap(Dom(n).parent());
}

TXNode TXDom::ParentOrOwner(const TXNode& n) noexcept {
  if (!n) return {};
  if (n.IsAttributeOrNamespace()) return Owner(n);
  return Wrap(Dom(n).parent());
}

TXNode TXDom::Owner(const TXNode& n) noexcept { return TXNode{n.node, nullptr, nullptr}; }

TXNode TXDom::FirstChild(const TXNode& n) noexcept {
  // For an attribute `node` is its element, so without this test the element's children would
  // appear as the attribute's. The sibling functions test for the same reason.
  if (!n || n.IsAttributeOrNamespace()) return {};
  return Wrap(Dom(n).first_child());
}

TXNode TXDom::LastChild(const TXNode& n) noexcept {
  if (!n || n.IsAttributeOrNamespace()) return {};
  return Wrap(Dom(n).last_child());
}

TXNode TXDom::NextSibling(const TXNode& n) noexcept {
  if (!n || n.IsAttributeOrNamespace()) return {};
  return Wrap(Dom(n).next_sibling());
}

TXNode TXDom::PreviousSibling(const TXNode& n) noexcept {
  if (!n || n.IsAttributeOrNamespace()) return {};
  return Wrap(Dom(n).previous_sibling());
}

TXNode TXDom::Root(const TXNode& n) noexcept {
  if (!n) return {};
  return Wrap(Dom(n).root());
}

// Namespace declarations are included, and NamespaceNodes depends on finding them here. The result
// keeps the element, so that Owner and NextAttribute can work from it.
TXNode TXDom::FirstAttribute(const TXNode& element) noexcept {
  if (!element || element.IsAttributeOrNamespace()) return {};
  const pugi::xml_attribute a = Dom(element).first_attribute();
  return a ? TXNode{element.node, a.internal_object(), nullptr} : TXNode{};
}

TXNode TXDom::NextAttribute(const TXNode& attribute) noexcept {
  const pugi::xml_attribute a = pugi::xml_attribute(attribute.attribute).next_attribute();
  return a ? TXNode{attribute.node, a.internal_object(), nullptr} : TXNode{};
}

// The next node in document order inside the subtree of `stop`, or empty at its end. For
// <a><b/>t</a> with `stop` at <a> the walk is <a>, <b>, the text, then empty. With `skipChildren`
// it steps over everything below `n`.
TXNode TXDom::NextInSubtree(const TXNode& n, const TXNode& stop, bool skipChildren) noexcept {
  if (!skipChildren) {
    const TXNode child = FirstChild(n);
    if (child) return child;
  }
  // Climbs until some ancestor has a next sibling. Halting at `stop` before its siblings are tried
  // keeps the walk inside the subtree.
  for (TXNode at = n; at && at != stop; at = Parent(at)) {
    const TXNode next = NextSibling(at);
    if (next) return next;
  }
  return {};
}

std::string_view TXDom::Name(const TXNode& n) noexcept {
  if (!n) return {};
  if (n.ns != nullptr) return n.ns->prefix;
  if (n.attribute != nullptr) return pugi::xml_attribute(n.attribute).name();
  const pugi::xml_node node = Dom(n);
  // pugixml also names the XML declaration; it is left out, as it is not a node of the model.
  if (node.type() == pugi::node_element || node.type() == pugi::node_pi) return node.name();
  return {};
}

std::string_view TXDom::Value(const TXNode& n) noexcept {
  if (!n) return {};
  if (n.ns != nullptr) return n.ns->uri;
  if (n.attribute != nullptr) return pugi::xml_attribute(n.attribute).value();
  // Elements and documents have no value of their own here; TXEvaluation::StringValue gathers
  // their text.
  switch (Dom(n).type()) {
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi:
      return Dom(n).value();
    default:
      return {};
  }
}

// Resolves the prefix by the nearest declaration, from the element itself outwards: "p:item" looks
// for "xmlns:p". An undeclared prefix gives the empty string, the same as no namespace.
std::string TXDom::NamespaceUri(const TXNode& n) {
  const TXNodeKind kind = Kind(n);
  if (kind != TXNodeKind::Element && kind != TXNodeKind::Attribute) return {};
  const std::string_view name = Name(n);
  const std::size_t colon = name.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? "" : name.substr(0, colon);
  // Unprefixed attributes are in no namespace; the default namespace is for elements.
  if (kind == TXNodeKind::Attribute && prefix.empty()) return {};
  // This prefix is bound without any declaration, so the search would find nothing for it.
  if (prefix == "xml") return std::string(kXmlNamespace);
  const std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
  for (pugi::xml_node e = Dom(n); e && e.type() == pugi::node_element; e = e.parent()) {
    const pugi::xml_attribute a = e.attribute(declaration.c_str());
    // Returned even when empty: xmlns="" ends the search and hides an outer default namespace.
    if (a) return a.value();
  }
  return {};
}

// The colon is part of the test, so "xmlnsfoo" is an ordinary attribute. NamespaceNodes cuts the
// prefix out by these two forms.
bool TXDom::IsNamespaceDeclaration(std::string_view attributeName) noexcept {
  return attributeName == "xmlns" || attributeName.starts_with("xmlns:");
}

}  // namespace veq
