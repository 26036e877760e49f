#include <gtest/gtest.h>

#include "tests/rules/xpath/xpath_test_support.h"

namespace veq {
namespace {

using test::Check;
using test::XPathDocument;

constexpr char kTree[] =
    "<r id='r'>"
    "<a id='a1' k='1'><b id='b1'/><b id='b2'>t<c id='c1'/></b></a>"
    "<!--note-->"
    "<a id='a2'><b id='b3'/></a>"
    "<?pi data?>"
    "<d id='d'>x<![CDATA[y]]>z</d>"
    "</r>";

TEST(XPathEvaluateTest, Axes) {
  XPathDocument document(kTree);
  Check(document, {
                      {"/r/a", "a#a1 a#a2"},
                      {"child::*", "b#b1 b#b2", "//*[@id='a1']"},
                      {"descendant::*", "b#b1 b#b2 c#c1", "//a"},
                      {"descendant-or-self::b", "b#b2", "//b[@id='b2']"},
                      {"ancestor::*", "r#r a#a1 b#b2", "//c"},
                      {"ancestor-or-self::*[1]", "c#c1", "//c"},
                      {"ancestor::*[1]", "b#b2", "//c"},
                      {"parent::*", "a#a1", "//b"},
                      {"..", "a#a1", "//@k"},
                      {"following-sibling::*", "a#a2 d#d", "//a"},
                      {"following-sibling::node()[1]", "<!--note-->", "//a"},
                      {"preceding-sibling::*[1]", "a#a2", "//d"},
                      {"preceding-sibling::*", "a#a1 a#a2", "//d"},
                      {"following::*", "a#a2 b#b3 d#d", "//c"},
                      {"following::*[1]", "b#b1", "//@k"},
                      {"preceding::*", "a#a1 b#b1 b#b2 c#c1", "//*[@id='a2']"},
                      {"preceding::*[1]", "c#c1", "//*[@id='a2']"},
                      {"preceding::node()[2]", "c#c1", "//*[@id='a2']"},
                      {"self::a", "a#a1", "//a"},
                      {"self::b", "", "//a"},
                      {"attribute::*", "@id=a1 @k=1", "//a"},
                      {"foo::bar", "", "//a"},
                      {"/", "/"},
                      {"//comment()", "<!--note-->"},
                      {"//processing-instruction()", "?pi"},
                      {"//processing-instruction('pi')", "?pi"},
                      {"//processing-instruction('other')", ""},
                      {"//d/text()", "'x' 'y' 'z'"},
                      {"//d/node()", "'x' 'y' 'z'"},
                      {"/node()", "r#r"},
                      {"//b[1]", "b#b1 b#b3"},
                      {"(//b)[2]", "b#b2"},
                      {"//b[last()]", "b#b2 b#b3"},
                      {"//b[position() = last() - 1]", "b#b1"},
                      {"//a[b[2]]", "a#a1"},
                      {"//*[@k][1]", "a#a1"},
                      {"//b[c][@id]", "b#b2"},
                      {"//a | //b | //a", "a#a1 b#b1 b#b2 a#a2 b#b3"},
                      {"//a/b[2] | //d", "b#b2 d#d"},
                      {"(//b | //a)[last()]", "b#b3"},
                      {"//*//*//*", "b#b1 b#b2 c#c1 b#b3"},
                      {"//a//b//c", "c#c1"},
                      {"//b/..", "a#a1 a#a2"},
                      {"//*[@id='b2']/preceding::node()", "b#b1"},
                  });
}

TEST(XPathEvaluateTest, AttributesAndNamespaces) {
  XPathDocument document(
      "<a xmlns='urn:d' xmlns:p='urn:p' x='1'>"
      "<b p:y='2' xmlns:q='urn:q'><p:c xmlns:p='urn:p2'/><e xmlns=''/></b>"
      "</a>");
  Check(
      document,
      {
          {"//@*", "@x=1 @p:y=2"},
          {"/a/b", "b"},
          {"/p:a", ""},
          {"//p:c", "p:c"},
          {"//q:c", ""},
          {"//p:*", "p:c"},
          {"//@p:*", "@p:y=2"},
          {"namespace::*", "ns:xml=http://www.w3.org/XML/1998/namespace ns:=urn:d ns:p=urn:p",
           "/a"},
          {"namespace::*",
           "ns:xml=http://www.w3.org/XML/1998/namespace ns:p=urn:p2 ns:q=urn:q ns:=urn:d", "//p:c"},
          {"namespace::*", "ns:xml=http://www.w3.org/XML/1998/namespace ns:q=urn:q ns:p=urn:p",
           "//e"},
          {"namespace::p", "ns:p=urn:p2", "//p:c"},
          {"namespace::*[2]/parent::*", "p:c", "//p:c"},
          {"namespace::* | @*",
           "ns:xml=http://www.w3.org/XML/1998/namespace ns:=urn:d ns:p=urn:p @x=1", "/a"},
          {"count(//namespace::*)", "number:14"},
          {"namespace-uri(/a)", "string:urn:d"},
          {"namespace-uri(//p:c)", "string:urn:p2"},
          {"namespace-uri(//@p:y)", "string:urn:p"},
          {"namespace-uri(//@x)", "string:"},
          {"namespace-uri(//e)", "string:"},
          {"local-name(//p:c)", "string:c"},
          {"name(//p:c)", "string:p:c"},
          {"name(//@p:y)", "string:p:y"},
          {"local-name(//@p:y)", "string:y"},
          {"name(namespace::*[last()])", "string:p", "/a"},
          {"string(namespace::p)", "string:urn:p", "/a"},
          {"name(/)", "string:"},
          {"name(//nothing)", "string:"},
      });
  XPathDocument prefixed("<p:a xmlns:p='urn:x'/>");
  Check(prefixed, {{"/p:a", "p:a"}, {"/q:a", ""}, {"/a", ""}});
}

TEST(XPathEvaluateTest, Comparisons) {
  XPathDocument document("<r><n>1</n><n>5</n><n>x</n><s>abc</s><e/></r>");
  Check(document, {
                      {"//n = 5", "boolean:true"},
                      {"//n != 5", "boolean:true"},
                      {"//n > 4", "boolean:true"},
                      {"//n > 5", "boolean:false"},
                      {"5 < //n", "boolean:false"},
                      {"4 < //n", "boolean:true"},
                      {"//n = 'x'", "boolean:true"},
                      {"//n = //s", "boolean:false"},
                      {"//n != //s", "boolean:true"},
                      {"//n < //n", "boolean:true"},
                      {"//s = //s", "boolean:true"},
                      {"//s != //s", "boolean:false"},
                      {"//nothing = //nothing", "boolean:false"},
                      {"//nothing != 1", "boolean:false"},
                      {"//nothing = false()", "boolean:true"},
                      {"//n = true()", "boolean:true"},
                      {"//e = ''", "boolean:true"},
                      {"'abc' = 'ABC'", "boolean:false"},
                      {"1 = '1'", "boolean:true"},
                      {"true() = 'false'", "boolean:true"},
                      {"'1.0' = 1", "boolean:true"},
                      {"'a' < 'b'", "boolean:false"},
                      {"true() > false()", "boolean:true"},
                      {"0 div 0 = 0 div 0", "boolean:false"},
                      {"0 div 0 != 0 div 0", "boolean:true"},
                      {"0 div 0 < 1", "boolean:false"},
                      {"1 < 2 < 3", "boolean:true"},
                      {"3 > 2 > 1", "boolean:false"},
                  });
}

TEST(XPathEvaluateTest, ArithmeticAndLogic) {
  XPathDocument document("<r/>");
  Check(document, {
                      {"1 div 0", "number:Infinity"},
                      {"-1 div 0", "number:-Infinity"},
                      {"0 div 0", "number:NaN"},
                      {"5 mod 2", "number:1"},
                      {"-5 mod 2", "number:-1"},
                      {"5 mod -2", "number:1"},
                      {"5.5 mod 2", "number:1.5"},
                      {"5 mod 0", "number:NaN"},
                      {"(1 div 0) mod 2", "number:NaN"},
                      {"5 mod (1 div 0)", "number:5"},
                      {"2*3", "number:6"},
                      {"7 - -2", "number:9"},
                      {"--1", "number:1"},
                      {"-'2'", "number:-2"},
                      {"'a' + 1", "number:NaN"},
                      {"true() + true()", "number:2"},
                      {"0.1 + 0.2", "number:0.30000000000000004"},
                      {"1 or foo()", "boolean:true"},
                      {"0 and foo()", "boolean:false"},
                      {"0 or foo()", "error:Unknown function foo"},
                      {"1 and ''", "boolean:false"},
                      {"//nothing[foo()]", ""},
                  });
}

TEST(XPathEvaluateTest, EvaluationErrors) {
  XPathDocument document("<r><a/></r>");
  Check(document,
        {
            {"foo()", "error:Unknown function foo"},
            {"p:foo()", "error:Cannot resolve QName p:foo"},
            {"p:count(1)", "error:Cannot resolve QName p:count"},
            {"count(1)", "error:Function count expects (node-set)"},
            {"sum('1')", "error:Function sum expects (node-set)"},
            {"name(1)", "error:Function name expects (node-set)"},
            {"count()", "error:Function count expects (node-set)"},
            {"concat('a')", "error:Function concat expects (string, string[, string]*)"},
            {"substring('a')", "error:Function substring expects (string, number, number?)"},
            {"true(1)", "error:Function true expects ()"},
            {"lang()", "error:Function lang expects (string)"},
            {"1 | 2", "error:Cannot convert number to nodeset"},
            {"//a | 'x'", "error:Cannot convert string to nodeset"},
            {"//a | true()", "error:Cannot convert boolean to nodeset"},
            {"1[1]",
             "error:Path expression filter must evaluate to a nodeset if predicates or "
             "location path are used"},
            {"'a'/b",
             "error:Path expression filter must evaluate to a nodeset if predicates or "
             "location path are used"},
            {"$var", "error:Undeclared variable: $var"},
            {"//a[$p:x]", "error:Undeclared variable: $p:x"},
            {"(1)", "number:1"},
        });
}

TEST(XPathEvaluateTest, ReturnsNodeSetsOnly) {
  XPathDocument document("<r><a/><a/></r>");
  TXPathExpression nodes("//a");
  std::vector<TXNode> selected = {TXNode{}};
  EXPECT_TRUE(nodes.Evaluate(document.Document().Root(), selected));
  EXPECT_EQ(selected.size(), 2u);
  TXPathExpression empty("//b");
  EXPECT_TRUE(empty.Evaluate(document.Document().Root(), selected));
  EXPECT_TRUE(selected.empty());
  TXPathExpression number("count(//a)");
  selected = {TXNode{}};
  EXPECT_FALSE(number.Evaluate(document.Document().Root(), selected));
  EXPECT_TRUE(selected.empty());
}

TEST(XPathEvaluateTest, StopsAtTheWorkLimit) {
  std::string text = "<r>";
  for (int i = 0; i < 200; ++i) text += "<a><b/></a>";
  text += "</r>";
  XPathDocument document(text);
  TXPathExpression expression("//a[count(//b) > 0]");
  std::vector<TXNode> nodes;
  EXPECT_TRUE(expression.Evaluate(document.Document().Root(), nodes));
  EXPECT_EQ(nodes.size(), 200u);
  try {
    expression.Evaluate(document.Document().Root(), nodes, 10000);
    ADD_FAILURE() << "no error";
  } catch (const EXPathError& e) {
    EXPECT_STREQ(e.what(), "XPath evaluation exceeded its work limit");
  }
}

TEST(XPathEvaluateTest, SortingCountsTowardsTheWorkLimit) {
  // A union of interleaved node sets is sorted whole: n log n work besides the two walks.
  std::string text = "<r>";
  for (int i = 0; i < 1000; ++i) text += "<a/><b/>";
  text += "</r>";
  XPathDocument document(text);
  std::vector<TXNode> nodes;
  TXPathExpression walk("//a");
  EXPECT_TRUE(walk.Evaluate(document.Document().Root(), nodes, 20000));
  EXPECT_EQ(nodes.size(), 1000u);
  TXPathExpression sorted("//a | //b");
  try {
    sorted.Evaluate(document.Document().Root(), nodes, 20000);
    ADD_FAILURE() << "no error";
  } catch (const EXPathError& e) {
    EXPECT_STREQ(e.what(), "XPath evaluation exceeded its work limit");
  }
}

}  // namespace
}  // namespace veq
