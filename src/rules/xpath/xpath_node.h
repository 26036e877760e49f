#pragma once
// A node of an XML document as the XPath engine sees it, and the navigation the axes need.
// Documents are pugixml DOMs; the handle only names pugixml's node records, so this header
// does not pull the DOM in. Attributes and namespace nodes are their own nodes here, with the
// element they belong to as owner.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pugi {
struct xml_node_struct;
struct xml_attribute_struct;
}  // namespace pugi

namespace veq {

// Node kinds, numbered as the DOM numbers them.
enum class TXNodeKind : std::uint8_t {
  None = 0,
  Element = 1,
  Attribute = 2,
  Text = 3,
  CData = 4,
  EntityReference = 5,
  ProcessingInstruction = 6,
  Comment = 7,
  Document = 8,
  DocumentFragment = 9,
  DocumentType = 10,
  Namespace = 11,
};

// A namespace node made by the namespace axis: one in-scope (prefix, URI) pair of an element,
// with its position among that element's namespace nodes.
struct TXNamespaceNode {
  std::string prefix;
  std::string uri;
  std::uint32_t index = 0;
};

struct TXNode {
  // The node itself; for an attribute or a namespace node, its owner element.
  pugi::xml_node_struct* node = nullptr;
  pugi::xml_attribute_struct* attribute = nullptr;
  const TXNamespaceNode* ns = nullptr;

  explicit operator bool() const noexcept { return node != nullptr; }
  bool operator==(const TXNode&) const = default;
  bool IsAttributeOrNamespace() const noexcept { return attribute != nullptr || ns != nullptr; }
};

// Navigation and names over the DOM. Attributes and namespace nodes have no parent, children
// or siblings; ParentOrOwner leads from them to their element.
class TXDom {
 public:
  static TXNodeKind Kind(const TXNode& n) noexcept;
  static TXNode Parent(const TXNode& n) noexcept;
  static TXNode ParentOrOwner(const TXNode& n) noexcept;
  static TXNode Owner(const TXNode& n) noexcept;  // the element of an attribute or namespace node
  static TXNode FirstChild(const TXNode& n) noexcept;
  static TXNode LastChild(const TXNode& n) noexcept;
  static TXNode NextSibling(const TXNode& n) noexcept;
  static TXNode PreviousSibling(const TXNode& n) noexcept;
  // The document node of the tree that holds `n`.
  static TXNode Root(const TXNode& n) noexcept;
  // The element's attributes in document order, namespace declarations included.
  static TXNode FirstAttribute(const TXNode& element) noexcept;
  static TXNode NextAttribute(const TXNode& attribute) noexcept;
  // The node after `n` in document order within the subtree of `stop` (attributes left out);
  // with `skipChildren`, the first node after the subtree of `n`. None past the end.
  static TXNode NextInSubtree(const TXNode& n, const TXNode& stop, bool skipChildren) noexcept;

  // Qualified name of an element or attribute, target of a processing instruction, prefix of
  // a namespace node; "" for the rest.
  static std::string_view Name(const TXNode& n) noexcept;
  // Value of an attribute, text, CDATA, comment or processing instruction; URI of a namespace
  // node; "" for the rest.
  static std::string_view Value(const TXNode& n) noexcept;
  // Namespace URI of an element or attribute, found through the xmlns declarations in scope.
  static std::string NamespaceUri(const TXNode& n);

  static bool IsNamespaceDeclaration(std::string_view attributeName) noexcept;
  // The namespace name that the prefix "xml" is bound to.
  static constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
};

}  // namespace veq
