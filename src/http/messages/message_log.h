#pragma once
// The one logger of HTTP messages and their bodies: the core service sets it when it starts and
// clears it when it stops, while kit threads may be making messages; none is set by default, and
// then nothing is logged. Messages and bodies report only warnings, each naming the routine,
// what it did instead and the exception as "(class: message)".

#include <exception>
#include <string>
#include <string_view>

#include "foundation/log.h"

namespace veq {

class THttpMessageLog {
 public:
  // A null logger clears it.
  static void Set(ILogPtr log);
  static void Warning(std::string_view text) noexcept;
  // "(class: message)" of an exception.
  static std::string Describe(const std::exception& error);
};

}  // namespace veq
