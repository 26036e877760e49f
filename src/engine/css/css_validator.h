#pragma once
// Decides whether the CSS of a cosmetic rule is acceptable and whether it needs the extended-CSS
// engine of the page script. Both checks read the extended token stream in one pass, compare
// names after their escapes are decoded, stop at the first error and never raise.

#include <string>
#include <string_view>

namespace veq {

struct TCssValidationResult {
  bool Valid = true;
  // For a selector list: it uses extended pseudo-classes or attributes. For a declaration list:
  // it uses the extended "remove" property. On an error, as far as the text had been read.
  bool IsExtendedCss = false;
  std::string ErrorMessage;  // the first error
};

class TCssValidator {
 public:
  // The selector list of an element-hiding rule or a CSS injection: known pseudo-classes only
  // (extended ones mark the result), known "-ext-" attributes, paired brackets, no curly
  // brackets and no comments.
  static TCssValidationResult ValidateSelectorList(std::string_view selectorList);
  // The declaration block of a CSS injection: no comments and no function that makes the page
  // fetch something (url(), image(), image-set(), cross-fade() and their -webkit- forms, in any
  // ASCII case and escaped or not).
  static TCssValidationResult ValidateDeclarationList(std::string_view declarationList);
};

}  // namespace veq
