#include "http/html/html_attribute.h"

namespace veq {

std::string THtmlAttribute::ToString() const {
  if (value_.empty()) return name_;
  // A quote inside the value would end it early and let the rest read as markup.
  std::string text = name_ + "='";
  for (const char c : value_) {
    if (c == '\'') {
      text += "&#39;";
    } else {
      text.push_back(c);
    }
  }
  text.push_back('\'');
  return text;
}

}  // namespace veq
