#pragma once
// Character classes of XPath names: the Letter, Digit, CombiningChar and Extender classes of
// XML 1.0 (Appendix B), which NCNames are built from.

namespace veq {

// A letter (BaseChar or Ideographic) or "_": may begin a name.
bool IsXPathNameStartChar(char32_t ch) noexcept;
// A letter, digit, ".", "-", "_", combining character or extender: may continue a name.
bool IsXPathNameChar(char32_t ch) noexcept;

}  // namespace veq
