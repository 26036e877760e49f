#pragma once
// "class: message" of an exception, as the core service's log lines print a failure.

#include <exception>
#include <string>

#include "foundation/exceptions.h"

namespace veq {

inline std::string ErrorText(const std::exception& error) {
  return std::string(ExceptionClassName(error)) + ": " + error.what();
}

}  // namespace veq
