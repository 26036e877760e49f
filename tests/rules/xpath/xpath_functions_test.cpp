#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rules/xpath/xpath_value.h"
#include "tests/rules/xpath/xpath_test_support.h"

namespace veq {
namespace {

using test::Check;
using test::XPathDocument;

TEST(XPathFunctionsTest, NumberToString) {
  struct NumberCase {
    double value;
    const char* text;
  } cases[] = {
      {0.5, "0.5"},
      {100, "100"},
      {1.0 / 3, "0.3333333333333333"},
      {-0.0, "0"},
      {0.0, "0"},
      {-2.5, "-2.5"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {123456789.125, "123456789.125"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(XPathNumberToString(c.value), c.text);
  }
  EXPECT_EQ(XPathNumberToString(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(XPathFunctionsTest, StringToNumber) {
  struct NumberCase {
    const char* text;
    double value;  // NaN when the text is not a number
  } cases[] = {
      {"12", 12},        {" 12 ", 12}, {"\t\r\n-1.5\n", -1.5},
      {".5", 0.5},       {"5.", 5},    {"-.5", -0.5},
      {"007", 7},        {"+1", NAN},  {"1e3", NAN},
      {"", NAN},         {" ", NAN},   {"-", NAN},
      {".", NAN},        {"1 2", NAN}, {"0x10", NAN},
      {"Infinity", NAN}, {"1,5", NAN},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    const double value = XPathStringToNumber(c.text);
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value));
    } else {
      EXPECT_EQ(value, c.value);
    }
  }
  EXPECT_EQ(XPathStringToNumber("1" + std::string(400, '0')), HUGE_VAL);
  EXPECT_EQ(XPathStringToNumber("0." + std::string(400, '0') + "1"), 0.0);
}

TEST(XPathFunctionsTest, StringFunctions) {
  XPathDocument document(
      "<r><t>  a \t b\n c  </t><u>\xE2\x82\xAC\xF0\x9D\x84\x9Ex</u><v>1</v><v>2.5</v><v>x</v></r>");
  Check(document, {
                      {"string(1 div 3)", "string:0.3333333333333333"},
                      {"string(//v)", "string:1"},
                      {"string(//nothing)", "string:"},
                      {"string(true())", "string:true"},
                      {"string()", "string:2.5", "//v[2]"},
                      {"concat('a', 1, true(), //v)", "string:a1true1"},
                      {"starts-with('abc', 'ab')", "boolean:true"},
                      {"starts-with('abc', '')", "boolean:true"},
                      {"starts-with('abc', 'b')", "boolean:false"},
                      {"contains('abc', 'bc')", "boolean:true"},
                      {"contains('abc', '')", "boolean:true"},
                      {"contains('abc', 'x')", "boolean:false"},
                      {"substring-before('1999/04/01', '/')", "string:1999"},
                      {"substring-before('abc', '')", "string:"},
                      {"substring-before('abc', 'x')", "string:"},
                      {"substring-after('1999/04/01', '/')", "string:04/01"},
                      {"substring-after('abc', '')", "string:abc"},
                      {"substring-after('abc', 'x')", "string:"},
                      {"substring('12345', 1.5, 2.6)", "string:234"},
                      {"substring('12345', 0, 3)", "string:12"},
                      {"substring('12345', 2)", "string:2345"},
                      {"substring('12345', 0 div 0, 3)", "string:"},
                      {"substring('12345', 1, 0 div 0)", "string:"},
                      {"substring('12345', -42, 1 div 0)", "string:12345"},
                      {"substring('12345', -1 div 0, 1 div 0)", "string:"},
                      {"substring(//u, 2, 2)", "string:\xF0\x9D\x84\x9E"},
                      {"substring(//u, 3)", "string:x"},
                      {"substring(//u, 1, 2)", "string:\xE2\x82\xAC\xF0\x9D\x84\x9E"},
                      {"string-length('abc')", "number:3"},
                      {"string-length(//u)", "number:4"},
                      {"string-length()", "number:4", "//u"},
                      {"string-length('')", "number:0"},
                      {"normalize-space(//t)", "string:a b c"},
                      {"normalize-space()", "string:a b c", "//t"},
                      {"normalize-space('   ')", "string:"},
                      {"translate('bar', 'abc', 'ABC')", "string:BAr"},
                      {"translate('--aaa--', 'abc-', 'ABC')", "string:AAA"},
                      {"translate('abcabc', 'aa', 'xy')", "string:xbcxbc"},
                      {"translate(//u, '\xF0\x9D\x84\x9Ex', 'ab')",
                       "string:\xE2\x82\xAC"
                       "a"},
                      {"translate(//u, '\xE2\x82\xAC', '\xF0\x9D\x84\x9E')",
                       "string:\xF0\x9D\x84\x9E\xF0\x9D\x84\x9Ex"},
                  });
}

TEST(XPathFunctionsTest, NodeBooleanAndNumberFunctions) {
  XPathDocument document(
      "<r xml:lang='en-GB'>"
      "<p id='x'>1</p><p id='y'>2</p><p id='x'>3</p><q p:id='z' xmlns:p='urn:p'>4</q>"
      "<s xml:lang='DE'><t/></s><w lang='fr'/>"
      "<refs>y x</refs>"
      "</r>");
  Check(document, {
                      {"count(//p)", "number:3"},
                      {"count(//p | //q)", "number:4"},
                      {"last()", "number:1"},
                      {"position()", "number:1"},
                      {"//p[last()]", "p#x"},
                      {"sum(//p)", "number:6"},
                      {"sum(//p | //q)", "number:10"},
                      {"sum(//nothing)", "number:0"},
                      {"sum(//p | //refs)", "number:NaN"},
                      {"id('x y')", "p#x p#y"},
                      {"id(' y\tx\n')", "p#x p#y"},
                      {"id('z')", ""},
                      {"id(//refs)", "p#x p#y"},
                      {"id(1)", ""},
                      {"id('x')/following-sibling::p[1]", "p#y"},
                      {"local-name()", "string:p", "//p"},
                      {"local-name(//nothing)", "string:"},
                      {"local-name(//comment())", "string:"},
                      {"boolean('')", "boolean:false"},
                      {"boolean('0')", "boolean:true"},
                      {"boolean(0)", "boolean:false"},
                      {"boolean(0 div 0)", "boolean:false"},
                      {"boolean(-1)", "boolean:true"},
                      {"boolean(//nothing)", "boolean:false"},
                      {"boolean(//p)", "boolean:true"},
                      {"not(true())", "boolean:false"},
                      {"true()", "boolean:true"},
                      {"false()", "boolean:false"},
                      {"lang('en')", "boolean:true", "//p"},
                      {"lang('EN-gb')", "boolean:true", "//p"},
                      {"lang('e')", "boolean:false", "//p"},
                      {"lang('de')", "boolean:true", "//t"},
                      {"lang('en')", "boolean:false", "//t"},
                      {"lang('fr')", "boolean:false", "//w"},
                      {"lang('en')", "boolean:true", "//w/@lang"},
                      {"number(' 12 ')", "number:12"},
                      {"number('+1')", "number:NaN"},
                      {"number(true())", "number:1"},
                      {"number(//p)", "number:1"},
                      {"number()", "number:2", "//p[2]"},
                      {"floor(2.5)", "number:2"},
                      {"floor(-2.5)", "number:-3"},
                      {"ceiling(2.1)", "number:3"},
                      {"ceiling(-2.9)", "number:-2"},
                      {"round(2.5)", "number:3"},
                      {"round(-2.5)", "number:-2"},
                      {"round(2.4999)", "number:2"},
                      {"round(1 div 0)", "number:Infinity"},
                      {"round(0 div 0)", "number:NaN"},
                      {"floor('x')", "number:NaN"},
                  });
}

}  // namespace
}  // namespace veq
