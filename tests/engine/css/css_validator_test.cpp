/*
 * Checks which selector lists and declaration lists the CSS validator accepts, whether it marks
 * them as Extended CSS, and the exact error message. The table tests hand ExpectResults one of the
 * two validators and a list of cases, which it validates one by one. Validity and the Extended CSS
 * mark are separate answers, so a refused text can still be marked. The nesting test calls the
 * validator directly, as its text is generated.
 */
#include "engine/css/css_validator.h"

#include <gtest/gtest.h>

#include <string>

namespace veq {
namespace {

struct ValidationCase {
  std::string css;
  bool valid;
  bool extended;
  // Empty exactly when valid is true.
  std::string message;
};

// Both validators are static and share this signature, so a plain function pointer is enough to
// use one loop for both.
void ExpectResults(TCssValidationResult (*validate)(std::string_view),
                   const std::vector<ValidationCase>& cases) {
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE("css: " + c.css);
    const TCssValidationResult result = validate(c.css);
    EXPECT_EQ(result.Valid, c.valid);
    EXPECT_EQ(result.IsExtendedCss, c.extended);
    EXPECT_EQ(result.ErrorMessage, c.message);
  }
}

TEST(CssValidatorTest, SelectorListPseudoClasses) {
  // ":has" alone is not Extended CSS, but one inside another is: "div:has(a), p:has(b)" is
  // unmarked, "div:has(> a:has(img))" is marked. Names after a double colon are not checked, so
  // "a::foo" passes, while the single-colon ":hvr" after "a::after" is refused. Names are compared
  // with case and after decoding escapes: "\68 over" is "hover", but "HOVER" is unsupported.
  ExpectResults(TCssValidator::ValidateSelectorList,
                {
                    {"", true, false, ""},
                    {".ad, #banner > div[class^=\"x\"]", true, false, ""},
                    {"a:hover, li:nth-child(2n+1), p:not(.a):first-child", true, false, ""},
                    {"div:has(> a)", true, false, ""},
                    {"div:has(> a:has(img))", true, true, ""},
                    {"div:has(a), p:has(b)", true, false, ""},
                    {"div:is(.a):where(.b)", true, false, ""},
                    {"div:contains(ad)", true, true, ""},
                    {"div:-abp-has(.x)", true, true, ""},
                    {"div:xpath(//div[@id='a'])", true, true, ""},
                    {"div:upward(2)", true, true, ""},
                    {"div:remove()", true, true, ""},
                    // The raw argument may hold anything.
                    {"div:contains({)", true, true, ""},
                    {"div:has-text(/* x)", true, true, ""},
                    {"div:hover::before", true, false, ""},
                    {"a::foo", true, false, ""},
                    {"a::after:hvr", false, false, "Unsupported pseudo-class: ':hvr'"},
                    {"div:HOVER", false, false, "Unsupported pseudo-class: ':HOVER'"},
                    {"div:\\68 over", true, false, ""},
                    {"div:h\\over", true, false, ""},
                    {"div:foo(x)", false, false, "Unsupported pseudo-class: ':foo'"},
                    {"div:not(:bogus)", false, false, "Unsupported pseudo-class: ':bogus'"},
                    {"div:\\62 ogus", false, false, "Unsupported pseudo-class: ':bogus'"},
                    // What had been read before the error still counts.
                    {"div:contains(a):hvr", false, true, "Unsupported pseudo-class: ':hvr'"},
                    // Non-ASCII names are compared byte for byte.
                    {"div:h\xC3\xB6ver", false, false, "Unsupported pseudo-class: ':h\xC3\xB6ver'"},
                });
}

TEST(CssValidatorTest, SelectorListAttributes) {
  // The attribute name decides, not the value. A name starting with "-ext-" marks the text even
  // when it is unknown and refused; as a value, in "[x=-ext-foo]", it has no effect.
  ExpectResults(TCssValidator::ValidateSelectorList,
                {
                    {"div[-ext-has=\".x\"]", true, true, ""},
                    {"div[ -ext-matches-css-before='a']", true, true, ""},
                    {"div[-ext-foo=\"x\"]", false, true,
                     "Unsupported Extended CSS attribute selector: '-ext-foo'"},
                    {"div[data-x=\"y\"]", true, false, ""},
                    {"div[x=-ext-foo]", true, false, ""},
                });
}

TEST(CssValidatorTest, SelectorListStructure) {
  // A curly bracket is refused ahead of pairing: "div{" names the bracket, not a missing "}". In
  // "div[a='b]" the open string swallows the "]", so the error is the missing bracket.
  // "div:contains(a" is marked because the name was read before the end of the text was reached.
  ExpectResults(
      TCssValidator::ValidateSelectorList,
      {
          {"#banner", true, false, ""},
          {".ad-box, #top > div + p ~ a *", true, false, ""},
          {"div{", false, false, "Curly brackets are not allowed in selector lists"},
          {"div/**/", false, false, "Comments are not allowed in selector lists"},
          {"div { color: red }", false, false, "Curly brackets are not allowed in selector lists"},
          {"div }", false, false, "Curly brackets are not allowed in selector lists"},
          {"div /* x */", false, false, "Comments are not allowed in selector lists"},
          {"div:not(.a", false, false, "Expected '<)-token>', but got 'end of input'"},
          {"div[a=b", false, false, "Expected '<]-token>', but got 'end of input'"},
          {"div)", false, false, "Expected 'unknown', but got ')'"},
          {"div]", false, false, "Expected 'unknown', but got ']'"},
          {"div:not(.a]", false, false, "Expected '<)-token>', but got ']'"},
          {"div[a=b)", false, false, "Expected '<]-token>', but got ')'"},
          {"div:contains(a", false, true, "Expected '<)-token>', but got 'end of input'"},
          // Tokenizer errors are not the validator's.
          {"div[a='b]", false, false, "Expected '<]-token>', but got 'end of input'"},
          {"div:has(a):has(b:has(c))", true, true, ""},
      });
}

TEST(CssValidatorTest, DeepNestingNeedsNoRecursion) {
  std::string css;
  // Each ":not(" opens inside the one before, so the text is 50000 levels deep; as many ")" after
  // the "a" close them all.
  for (int i = 0; i < 50000; ++i) css += ":not(";
  css += "a" + std::string(50000, ')');
  const TCssValidationResult result = TCssValidator::ValidateSelectorList(css);
  EXPECT_TRUE(result.Valid) << result.ErrorMessage;
}

TEST(CssValidatorTest, DeclarationList) {
  // "url(a.png)" is a url token, "url(a b)" a bad-url and "url('a.png')" a function token, and all
  // three have to be refused. Function names must match whole, so "imageset" and "my-url" pass.
  // The "remove" property sets the mark only in this exact spelling, and the mark stays when a
  // later declaration is refused.
  ExpectResults(
      TCssValidator::ValidateDeclarationList,
      {
          {"", true, false, ""},
          {"color: red !important", true, false, ""},
          {"display: none; width: calc(100% - 2px)", true, false, ""},
          {"remove: true", true, true, ""},
          {"remov\\65: true", true, false, ""},  // decodes to "remove" but is not six long
          {"REMOVE: true", true, false, ""},
          {"background: url(a.png)", false, false, "Using 'url()' is not allowed"},
          {"background: URL(a.png)", false, false, "Using 'url()' is not allowed"},
          {"background: url(a b)", false, false, "Using 'url()' is not allowed"},
          {"background: url('a.png')", false, false, "Using 'url()' is not allowed"},
          {"background: image-set('a.png' 1x)", false, false, "Using 'image-set()' is not allowed"},
          {"background: -webkit-image-set('a.png' 1x)", false, false,
           "Using '-webkit-image-set()' is not allowed"},
          {"background: image('a.png')", false, false, "Using 'image()' is not allowed"},
          {"background: cross-fade(a, b)", false, false, "Using 'cross-fade()' is not allowed"},
          {"background: -webkit-cross-fade(a, b)", false, false,
           "Using '-webkit-cross-fade()' is not allowed"},
          {"color: red /* x */", false, false, "Comments are not allowed in declaration lists"},
          {"remove: true; background: url(x)", false, true, "Using 'url()' is not allowed"},
          {"a: imageset(x); b: my-url(x)", true, false, ""},
      });
}

// Browsers read function names without regard to ASCII case and after resolving escapes, so the
// forbidden functions are refused in every spelling; the message shows the name decoded.
TEST(CssValidatorTest, ForbiddenFunctionsInAnySpelling) {
  // "URL('a.png')" is a function token and keeps its letter case in the message, whereas the url
  // token "URL(a.png)" in the test above is reported as "url()". "\75" decodes to "u", "\61" to
  // "a", and "\55" to "U" with the space after it taken as part of the escape. The "l" in "ur\l"
  // is no hex digit, so it stands for itself.
  ExpectResults(
      TCssValidator::ValidateDeclarationList,
      {
          {"background: URL('a.png')", false, false, "Using 'URL()' is not allowed"},
          {"background: Url(\"a.png\")", false, false, "Using 'Url()' is not allowed"},
          {"background: Image-Set('a.png' 1x)", false, false, "Using 'Image-Set()' is not allowed"},
          {"background: -WEBKIT-CROSS-FADE(a, b)", false, false,
           "Using '-WEBKIT-CROSS-FADE()' is not allowed"},
          {"background: \\75rl(a.png)", false, false, "Using 'url()' is not allowed"},
          {"background: \\55 RL('a.png')", false, false, "Using 'URL()' is not allowed"},
          {"background: ur\\l('a.png')", false, false, "Using 'url()' is not allowed"},
          {"background: im\\61ge(x)", false, false, "Using 'image()' is not allowed"},
      });
}

}  // namespace
}  // namespace veq
