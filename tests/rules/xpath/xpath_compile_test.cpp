#include <gtest/gtest.h>

#include <string>

#include "rules/xpath/xpath_error.h"
#include "rules/xpath/xpath_expression.h"
#include "rules/xpath/xpath_lexer.h"

namespace veq {
namespace {

std::string CompileError(const std::string& text) {
  try {
    TXPathExpression expression(text);
  } catch (const EXPathError& e) {
    return e.what();
  }
  return "";
}

TEST(XPathCompileTest, AcceptsTheGrammarAndRaisesItsErrors) {
  struct Case {
    std::string text;
    std::string error;  // "" when it compiles
  } cases[] = {
      {"", "XPath expression unspecified."},
      {"a#b", "Unexpected character #"},
      {"a\xE2\x82\xAC", "Unexpected character \xE2\x82\xAC"},
      {"'abc", "Unterminated string literal: 'abc"},
      {"concat(\"ab", "Unterminated string literal: \"ab"},
      {"a[", "XPath parse error"},
      {")", "XPath parse error"},
      {"   ", "XPath parse error"},
      {"a/", "XPath parse error"},
      {"//", "XPath parse error"},
      {"..[1]", "XPath parse error"},
      {"$f()", "XPath parse error"},
      {"processing-instruction(1)", "XPath parse error"},
      {"1 2", "XPath parse error"},
      {std::string("a\0#", 3), ""},  // the text ends at U+0000
      {"/", ""},
      {"//para", ""},
      {"foo::bar", ""},
      {"no-such-function()", ""},
      {"p:foo()", ""},
      {"$var", ""},
      {"count(1)", ""},
      {"2*3", ""},
      {"div div div", ""},
      {"a * b", ""},
      {"@*", ""},
      {"p:*", ""},
      {"p:q", ""},
      {"comment() | text() | node() | processing-instruction() | processing-instruction('x')", ""},
      {"-(-1) - - 2", ""},
      {"(//a)[2]/b//c[@d and not(e)]", ""},
      {".5 + 1. + 2.25", ""},
      {"child :: para [ position ( ) = 1 ]", ""},
      {"\xC3\xA9l\xC3\xA9ment/_x.y-z", ""},
      {"/ | /a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CompileError(c.text), c.error);
  }
}

TEST(XPathCompileTest, TellsOperatorsFromNames) {
  using K = TXTokenKind;
  struct Case {
    const char* text;
    std::vector<K> kinds;
  } cases[] = {
      {"2*3", {K::Number, K::Multiply, K::Number}},
      {"*", {K::Star}},
      {"a/*", {K::NameTest, K::Slash, K::Star}},
      {"@*", {K::At, K::Star}},
      {"a * b", {K::NameTest, K::Multiply, K::NameTest}},
      {"div div div", {K::NameTest, K::Div, K::NameTest}},
      {"and or and", {K::NameTest, K::Or, K::NameTest}},
      {"a[mod mod 2]", {K::NameTest, K::LBracket, K::NameTest, K::Mod, K::Number, K::RBracket}},
      {"child::node()", {K::AxisName, K::ColonColon, K::NodeType, K::LParen, K::RParen}},
      {"text ()", {K::NodeType, K::LParen, K::RParen}},
      {"processing-instruction( 'x' )",
       {K::ProcessingInstructionOpen, K::LParen, K::Literal, K::RParen}},
      {"p:f (1)", {K::FunctionName, K::LParen, K::Number, K::RParen}},
      {"p:a", {K::NameTest}},
      {"p:*", {K::PrefixStar}},
      {"$x", {K::Dollar, K::NameTest}},
      {"a!=b<=c>=d<e>f",
       {K::NameTest, K::NotEqual, K::NameTest, K::LessEqual, K::NameTest, K::GreaterEqual,
        K::NameTest, K::Less, K::NameTest, K::Greater, K::NameTest}},
      {"../.", {K::DotDot, K::Slash, K::Dot}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<K> kinds;
    for (const TXToken& token : TXLexer::Tokenize(c.text)) kinds.push_back(token.kind);
    ASSERT_EQ(kinds.back(), K::End);
    kinds.pop_back();
    EXPECT_EQ(kinds, c.kinds);
  }
}

const TXLocationPath& PathOf(const TXPathExpression& expression) {
  const auto* path = dynamic_cast<const TXPathExpr*>(&expression.Root());
  EXPECT_NE(path, nullptr);
  EXPECT_NE(path->path, nullptr);
  return *path->path;
}

TEST(XPathCompileTest, BuildsSteps) {
  const TXPathExpression abbreviated("para[1]");
  const TXPathExpression full("child::para[position()=1]");
  for (const TXPathExpression* e : {&abbreviated, &full}) {
    const TXLocationPath& path = PathOf(*e);
    EXPECT_FALSE(path.absolute);
    ASSERT_EQ(path.steps.size(), 1u);
    EXPECT_EQ(path.steps[0].axis, TXAxis::Child);
    EXPECT_EQ(path.steps[0].nodeTest.kind, TXNodeTestKind::QName);
    EXPECT_EQ(path.steps[0].nodeTest.localName, "para");
    EXPECT_EQ(path.steps[0].predicates.size(), 1u);
  }

  const TXPathExpression slashSlash("//para");
  const TXLocationPath& descendants = PathOf(slashSlash);
  EXPECT_TRUE(descendants.absolute);
  ASSERT_EQ(descendants.steps.size(), 2u);
  EXPECT_EQ(descendants.steps[0].axis, TXAxis::DescendantOrSelf);
  EXPECT_EQ(descendants.steps[0].nodeTest.kind, TXNodeTestKind::Node);

  const TXPathExpression fooBar("foo::bar");
  const TXLocationPath& unknownAxis = PathOf(fooBar);
  EXPECT_EQ(unknownAxis.steps[0].axis, TXAxis::Unknown);

  const TXPathExpression steps("@p:q/ancestor-or-self::r:*/..");
  const TXLocationPath& prefixed = PathOf(steps);
  ASSERT_EQ(prefixed.steps.size(), 3u);
  EXPECT_EQ(prefixed.steps[0].axis, TXAxis::Attribute);
  EXPECT_EQ(prefixed.steps[0].nodeTest.prefix, "p");
  EXPECT_EQ(prefixed.steps[0].nodeTest.localName, "q");
  EXPECT_EQ(prefixed.steps[1].axis, TXAxis::AncestorOrSelf);
  EXPECT_EQ(prefixed.steps[1].nodeTest.kind, TXNodeTestKind::PrefixAny);
  EXPECT_EQ(prefixed.steps[1].nodeTest.prefix, "r");
  EXPECT_EQ(prefixed.steps[2].axis, TXAxis::Parent);
}

TEST(XPathCompileTest, BuildsFunctionCallsAndOperators) {
  const TXPathExpression call("substring('abc', 2) - -1");
  const auto* minus = dynamic_cast<const TXBinary*>(&call.Root());
  ASSERT_NE(minus, nullptr);
  EXPECT_EQ(minus->op, TXOperator::Minus);
  const auto* filter = dynamic_cast<const TXPathExpr*>(minus->left.get());
  ASSERT_NE(filter, nullptr);
  const auto* function = dynamic_cast<const TXFunctionCall*>(filter->filter.get());
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->name, "substring");
  EXPECT_EQ(function->number, 13);
  EXPECT_EQ(function->arguments.size(), 2u);
  EXPECT_NE(dynamic_cast<const TXNegate*>(minus->right.get()), nullptr);

  EXPECT_EQ(XPathFunctionNumber("last"), 0);
  EXPECT_EQ(XPathFunctionNumber("round"), 26);
  EXPECT_EQ(XPathFunctionNumber("Round"), -1);
}

}  // namespace
}  // namespace veq
