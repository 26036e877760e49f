/*
 * Checks that a body looks like XML, parses it, evaluates an XPath expression from its root and
 * deletes the selected nodes. Prune gathers the complete selection first, cuts it down to
 * removable nodes that lie under no other node being removed, and only then changes the document.
 * A failure on that path ends in False and an empty result.
 */
#include "rules/content/xml_prune.h"

#include <exception>
#include <unordered_set>
#include <vector>

#include "foundation/text/text_encoding.h"
#include "rules/xpath/xpath_document.h"
#include "rules/xpath/xpath_expression.h"

namespace veq {
namespace {

std::string_view TrimControlAndSpace(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

bool IsRemovable(const TXNode& n) {
  switch (TXDom::Kind(n)) {
    case TXNodeKind::Element:
    case TXNodeKind::Attribute:
    case TXNodeKind::Text:
    case TXNodeKind::CData:
    case TXNodeKind::ProcessingInstruction:
    case TXNodeKind::Comment:
      return true;
    default:
      return false;
  }
}

// The selected nodes that removing leaves to do: removing a node frees its subtree, so a node
// below another removed node is gone with it and must not be touched again.
std::vector<TXNode> OutermostRemovable(const std::vector<TXNode>& selected) {
  std::unordered_set<const void*> removedElements;
  for (const TXNode& n : selected) {
    // Attributes stay out of the set, as removing one takes no other node with it.
    if (n.attribute == nullptr && IsRemovable(n)) removedElements.insert(n.node);
  }
  std::vector<TXNode> outermost;
  for (const TXNode& n : selected) {
    if (!IsRemovable(n)) continue;
    bool underRemoved = false;
    // Starts above the node, so it does not find itself: with an element and its own attribute
    // both selected, the attribute is dropped and the element stays.
    for (TXNode up = TXDom::ParentOrOwner(n); up && !underRemoved; up = TXDom::ParentOrOwner(up)) {
      underRemoved = removedElements.count(up.node) != 0;
    }
    if (!underRemoved) outermost.push_back(n);
  }
  return outermost;
}

}  // namespace

bool TXmlPrune::IsXml(std::string_view text) noexcept {
  text = TrimControlAndSpace(text);
  if (text.starts_with(kUtf8ByteOrderMark))
    text = TrimControlAndSpace(text.substr(kUtf8ByteOrderMark.size()));
  return text.starts_with('<') && text.ends_with('>');
}

bool TXmlPrune::Prune(std::string_view text, std::string_view expression, std::string& newText) {
  newText.clear();
  try {
    if (!IsXml(text)) return false;
    // IsXml trimmed only its own view, so the mark is still in front of the text here.
    if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
    TXDocument document;
    if (!document.Load(text)) return false;
    TXPathExpression compiled(expression);
    std::vector<TXNode> selected;
    if (!compiled.Evaluate(document.Root(), selected)) return false;

    int removed = 0;
    for (const TXNode& n : OutermostRemovable(selected)) {
      // Counts only removals the document reports as done, since the result depends on at least
      // one.
      if (document.Remove(n)) ++removed;
    }
    if (removed == 0) return false;
    newText = document.Save();
    return true;
  } catch (const std::exception&) {
    newText.clear();
    return false;
  }
}

}  // namespace veq
