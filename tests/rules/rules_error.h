#pragma once
// The message of the VeqRulesException a parse raises, for tables of invalid rule values.

#include <string>

#include "foundation/exceptions.h"

namespace veq::test {

inline constexpr const char* kNoError = "(no error)";

template <typename Parse>
std::string RulesErrorOf(Parse&& parse) {
  try {
    parse();
  } catch (const VeqRulesException& e) {
    return e.what();
  }
  return kNoError;
}

}  // namespace veq::test
