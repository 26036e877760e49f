#include "http/html/html_attribute.h"

namespace veq {

std::string THtmlAttribute::ToString() const {
  if (value_.empty()) return name_;
  return name_ + "='" + value_ + "'";
}

}  // namespace veq
