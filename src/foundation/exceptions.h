#pragma once
// The system's own exceptions. Rule parsers raise VeqRulesException with a fixed English
// message; callers that log an exception print its ClassName().

#include <stdexcept>
#include <string>
#include <system_error>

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

// A failed operating-system call: the errno value and the system's text for it.
class VeqOSException : public CustomVeqException {
 public:
  VeqOSException(int code, const std::string& context)
      : CustomVeqException(context + ": System Error. Code: " + std::to_string(code) + ". " +
                           std::generic_category().message(code)),
        code_(code) {}
  const char* ClassName() const noexcept override { return "VeqOSException"; }
  int Code() const noexcept { return code_; }

 private:
  int code_;
};

// A failed HTTP exchange: no connection, a TLS or protocol failure, a time-out, a refused
// address or redirect.
class VeqHttpException : public CustomVeqException {
 public:
  explicit VeqHttpException(const std::string& message) : CustomVeqException(message) {}
  const char* ClassName() const noexcept override { return "VeqHttpException"; }
};

// The class name logs print for an exception: ours name themselves, any other is "Exception".
inline const char* ExceptionClassName(const std::exception& error) {
  const auto* own = dynamic_cast<const CustomVeqException*>(&error);
  return own != nullptr ? own->ClassName() : "Exception";
}

// "class: message" of an exception, as log lines print a failure.
inline std::string ErrorText(const std::exception& error) {
  return std::string(ExceptionClassName(error)) + ": " + error.what();
}

}  // namespace veq
