#pragma once
// The system's own exceptions. Rule parsers raise VeqRulesException with a fixed English
// message; callers that log an exception print its ClassName().

#include <stdexcept>
#include <string>

namespace veq {

class CustomVeqException : public std::runtime_error {
 public:
  explicit CustomVeqException(const std::string& message) : std::runtime_error(message) {}
  virtual const char* ClassName() const noexcept { return "CustomVeqException"; }
};

class VeqRulesException : public CustomVeqException {
 public:
  explicit VeqRulesException(const std::string& message) : CustomVeqException(message) {}
  const char* ClassName() const noexcept override { return "VeqRulesException"; }
};

}  // namespace veq
