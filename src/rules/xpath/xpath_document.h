#pragma once
// An XML document loaded from untrusted text for the XPath engine: whitespace text nodes are
// kept, so that writing the document back keeps its layout. Nothing is fetched or expanded:
// a document type is kept as text and never processed, and only the five predefined entities
// and character references are decoded; a document that needs more is refused.

#include <memory>
#include <string>
#include <string_view>

#include "rules/xpath/xpath_node.h"

namespace pugi {
class xml_document;
}  // namespace pugi

namespace veq {

class TXDocument {
 public:
  // Deeper documents are refused; real feeds nest a few dozen levels at most.
  static constexpr int kMaxDepth = 256;

  TXDocument();
  ~TXDocument();
  TXDocument(const TXDocument&) = delete;
  TXDocument& operator=(const TXDocument&) = delete;

  // Loads UTF-8 text; false when it is not one well-formed document within the bounds above.
  bool Load(std::string_view text);
  // The document node.
  TXNode Root() const;
  // Removes an element, text, CDATA section, processing instruction or comment from its parent,
  // or an attribute from its element; false for any other node. The node and everything below
  // it are freed.
  bool Remove(const TXNode& n);
  // The document as text, without indentation and without a declaration it did not have.
  std::string Save() const;

 private:
  std::unique_ptr<pugi::xml_document> document_;
};

}  // namespace veq
