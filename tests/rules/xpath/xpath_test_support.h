#pragma once
// Evaluates XPath expressions against small documents and describes the answers as text:
// nodes as "name#id", "@name=value", "'text'", "<!--comment-->", "?target", "ns:prefix=uri"
// and "/" for the document, separated by spaces; other values as "kind:string", errors as
// "error:message".

#include <gtest/gtest.h>

#include <string>

#include "rules/xpath/xpath_document.h"
#include "rules/xpath/xpath_error.h"
#include "rules/xpath/xpath_expression.h"

namespace veq::test {

inline std::string DescribeNode(const TXNode& n) {
  switch (TXDom::Kind(n)) {
    case TXNodeKind::Element: {
      std::string text(TXDom::Name(n));
      for (TXNode a = TXDom::FirstAttribute(n); a; a = TXDom::NextAttribute(a)) {
        if (TXDom::Name(a) == "id") text += "#" + std::string(TXDom::Value(a));
      }
      return text;
    }
    case TXNodeKind::Attribute:
      return "@" + std::string(TXDom::Name(n)) + "=" + std::string(TXDom::Value(n));
    case TXNodeKind::Text:
    case TXNodeKind::CData:
      return "'" + std::string(TXDom::Value(n)) + "'";
    case TXNodeKind::Comment:
      return "<!--" + std::string(TXDom::Value(n)) + "-->";
    case TXNodeKind::ProcessingInstruction:
      return "?" + std::string(TXDom::Name(n));
    case TXNodeKind::Namespace:
      return "ns:" + std::string(TXDom::Name(n)) + "=" + std::string(TXDom::Value(n));
    case TXNodeKind::Document:
      return "/";
    default:
      return "?";
  }
}

class XPathDocument {
 public:
  explicit XPathDocument(std::string_view text) { EXPECT_TRUE(document_.Load(text)) << text; }

  // The answer for `expression` with the document node (or the first node that `context`
  // selects) as context node.
  std::string Eval(const std::string& expression, const std::string& context = "") {
    try {
      TXNode node = document_.Root();
      std::vector<TXNode> nodes;
      TXPathExpression contextExpression(context.empty() ? "/" : context);
      if (!contextExpression.Evaluate(node, nodes) || nodes.empty()) return "no context";
      node = nodes.front();
      TXPathExpression compiled(expression);
      const IXValuePtr value = compiled.EvaluateValue(node);
      if (value->GetKind() != TXValueKind::NodeSet) {
        return std::string(XValueKindName(value->GetKind())) + ":" + value->AsString();
      }
      std::string text;
      for (const TXNode& n : value->AsNodeSet().Sorted()) {
        if (!text.empty()) text += " ";
        text += DescribeNode(n);
      }
      return text;
    } catch (const EXPathError& e) {
      return std::string("error:") + e.what();
    }
  }

  TXDocument& Document() { return document_; }

 private:
  TXDocument document_;
};

// One expression, the answer expected and the context it is evaluated from.
struct XPathCase {
  const char* expression;
  const char* expected;
  const char* context = "";
};

inline void Check(XPathDocument& document, std::initializer_list<XPathCase> cases) {
  for (const XPathCase& c : cases) {
    SCOPED_TRACE(std::string(c.expression) + " from " + c.context);
    EXPECT_EQ(document.Eval(c.expression, c.context), c.expected);
  }
}

}  // namespace veq::test
