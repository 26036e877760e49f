#pragma once
// The one error of the XPath engine: compilation and evaluation raise it with a fixed message.
// It stands apart from the rule exceptions, which report invalid filter lines.

#include <stdexcept>
#include <string>

namespace veq {

class EXPathError : public std::runtime_error {
 public:
  explicit EXPathError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace veq
