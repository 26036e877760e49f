/*
 * Checks TXmlPrune on small documents and one longer sample: whether a text looks like XML, and
 * what remains once the nodes that an XPath expression selects are removed. A true answer comes
 * with the rewritten document, and in the table of failures a false one comes with an empty
 * output. The last two tests set bounds on how deeply documents and expressions may nest.
 */
#include "rules/content/xml_prune.h"

#include <gtest/gtest.h>

#include <string>

namespace veq {
namespace {

// The rows turn on the two ends of the text: once whitespace and a byte order mark, in either
// order, are passed over, it must start with < and end with >.
TEST(XmlPruneTest, IsXml) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"<a/>", true},
      {"  \r\n<a/>\t ", true},
      {"\xEF\xBB\xBF <a/>", true},
      {" \xEF\xBB\xBF <a/>\n", true},
      {"", false},
      {"<a/", false},
      {"a/>", false},
      {"{\"a\":1}", false},
      {"<a/> x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TXmlPrune::IsXml(c.text), c.expected);
  }
}

// Holds what the expressions below need to tell apart: one Ad with InLine and one with Wrapper, a
// tracking attribute in each, a comment and a CDATA section. The indentation counts, since the
// expected texts repeat it.
constexpr char kVast[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<VAST version=\"3.0\">\n"
    "  <Ad id=\"1\">\n"
    "    <InLine>\n"
    "      <AdSystem>Ads</AdSystem>\n"
    "      <Impression tracking=\"t1\"><![CDATA[https://ads.example/i]]></Impression>\n"
    "    </InLine>\n"
    "  </Ad>\n"
    "  <!-- keep me? -->\n"
    "  <Ad id=\"2\">\n"
    "    <Wrapper tracking=\"t2\"><VASTAdTagURI>https://x.example/</VASTAdTagURI></Wrapper>\n"
    "  </Ad>\n"
    "</VAST>\n";

// Removing a node leaves the whitespace text around it, so a line of two spaces remains where an
// Ad or the comment stood.
TEST(XmlPruneTest, PrunesVastDocuments) {
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"//Ad[InLine/AdSystem]",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
       "<VAST version=\"3.0\">\n"
       "  \n"
       "  <!-- keep me? -->\n"
       "  <Ad id=\"2\">\n"
       "    <Wrapper tracking=\"t2\"><VASTAdTagURI>https://x.example/</VASTAdTagURI></Wrapper>\n"
       "  </Ad>\n"
       "</VAST>"},
      {"//@tracking",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
       "<VAST version=\"3.0\">\n"
       "  <Ad id=\"1\">\n"
       "    <InLine>\n"
       "      <AdSystem>Ads</AdSystem>\n"
       "      <Impression><![CDATA[https://ads.example/i]]></Impression>\n"
       "    </InLine>\n"
       "  </Ad>\n"
       "  <!-- keep me? -->\n"
       "  <Ad id=\"2\">\n"
       "    <Wrapper><VASTAdTagURI>https://x.example/</VASTAdTagURI></Wrapper>\n"
       "  </Ad>\n"
       "</VAST>"},
      {"//comment()",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
       "<VAST version=\"3.0\">\n"
       "  <Ad id=\"1\">\n"
       "    <InLine>\n"
       "      <AdSystem>Ads</AdSystem>\n"
       "      <Impression tracking=\"t1\"><![CDATA[https://ads.example/i]]></Impression>\n"
       "    </InLine>\n"
       "  </Ad>\n"
       "  \n"
       "  <Ad id=\"2\">\n"
       "    <Wrapper tracking=\"t2\"><VASTAdTagURI>https://x.example/</VASTAdTagURI></Wrapper>\n"
       "  </Ad>\n"
       "</VAST>"},
      // Nodes below a removed node go with it; attributes of a removed element too.
      {"//Ad | //Ad//* | //Ad/@id | //text()[ancestor::Ad]",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
       "<VAST version=\"3.0\">\n"
       "  \n"
       "  <!-- keep me? -->\n"
       "  \n"
       "</VAST>"},
  };
  // Whitespace outside the root element is not part of the document and is not written back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    std::string pruned = "stale";
    ASSERT_TRUE(TXmlPrune::Prune(kVast, c.expression, pruned));
    EXPECT_EQ(pruned, c.expected);
  }
}

// The rows cover selections that cannot be removed or are not nodes, expressions that fail or
// select nothing, and texts that are not accepted as XML. In many of the last kind //b names an
// element that is there, so the refusal comes from the text. An entity declared in the DOCTYPE is
// refused like an undeclared one.
TEST(XmlPruneTest, AnswersFalseWithoutRemovingAnything) {
  struct Case {
    const char* name;
    std::string text;
    std::string expression;
  } cases[] = {
      {"document node", kVast, "/"},
      {"namespace nodes", "<a xmlns:p='urn:p'/>", "//namespace::*"},
      {"number value", kVast, "count(//Ad)"},
      {"boolean value", kVast, "true()"},
      {"empty selection", kVast, "//Nothing"},
      {"parse error", kVast, "//Ad["},
      {"empty expression", kVast, ""},
      {"evaluation error", kVast, "//Ad[foo()]"},
      {"not xml", "hello", "//a"},
      {"not well-formed", "<a><b></a>", "//b"},
      {"two roots", "<a/><b/>", "//b"},
      {"text beside the root", "<a/>text<b/>", "//a"},
      {"undeclared entity", "<a>&nbsp;<b/></a>", "//b"},
      {"declared entity", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;<b/></a>", "//b"},
      {"bare ampersand", "<a>AT&T<b/></a>", "//b"},
      {"invalid character reference", "<a>&#0;<b/></a>", "//b"},
      {"invalid utf-8", "<a>\xC3\x28<b/></a>", "//b"},
      {"repeated attribute", "<a x='1' y='2' x='3'><b/></a>", "//b"},
      {"< in an attribute value", "<a x='<'><b/></a>", "//b"},
      {"]]> in text", "<a>]]><b/></a>", "//b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pruned = "stale";
    EXPECT_FALSE(TXmlPrune::Prune(c.text, c.expression, pruned));
    EXPECT_EQ(pruned, "");
  }
}

// Both predicates must see decoded text for ad to be selected: &#x41; as A and &#169; as the bytes
// C2 A9. On output <, & and the quote in the attribute are escaped again, the numeric references
// stay plain characters, and the byte order mark is gone.
TEST(XmlPruneTest, DecodesPredefinedEntitiesAndWritesThemBack) {
  std::string pruned;
  ASSERT_TRUE(TXmlPrune::Prune(
      "\xEF\xBB\xBF<!DOCTYPE r><r a=\"&quot;x&#x41;\"><t>a &lt; b &amp;&#169;</t><ad/></r>",
      "//ad[../t = 'a < b &\xC2\xA9'][../@a = '\"xA']", pruned));
  EXPECT_EQ(pruned, "<!DOCTYPE r><r a=\"&quot;xA\"><t>a &lt; b &amp;\xC2\xA9</t></r>");
}

TEST(XmlPruneTest, RefusesDocumentsNestedTooDeeply) {
  // A single ad sits at the innermost level, so at an accepted depth the expression has something
  // to remove.
  const auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    text += "<ad/>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
  };
  std::string pruned;
  EXPECT_TRUE(TXmlPrune::Prune(nested(200), "//ad", pruned));
  EXPECT_FALSE(TXmlPrune::Prune(nested(100000), "//ad", pruned));
}

// Two shapes of depth are tried: 10,000 nested parentheses, and a sum of 10,001 ones, which has no
// parentheses but can nest as deeply once each plus takes the sum so far as its left operand.
TEST(XmlPruneTest, RefusesExpressionsNestedTooDeeply) {
  std::string deep = "//ad[";
  for (int i = 0; i < 10000; ++i) deep += "(";
  deep += "1";
  for (int i = 0; i < 10000; ++i) deep += ")";
  deep += "]";
  std::string chained = "//ad[1";
  for (int i = 0; i < 10000; ++i) chained += "+1";
  chained += "]";
  std::string pruned;
  EXPECT_FALSE(TXmlPrune::Prune("<r><ad/></r>", deep, pruned));
  EXPECT_FALSE(TXmlPrune::Prune("<r><ad/></r>", chained, pruned));
  // A number as a predicate means a position, so ((1)) picks the first ad and shallow parentheses
  // still work.
  EXPECT_TRUE(TXmlPrune::Prune("<r><ad/></r>", "//ad[((1))]", pruned));
}

}  // namespace
}  // namespace veq
