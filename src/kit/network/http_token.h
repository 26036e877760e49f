#pragma once
// The characters an HTTP token is made of (tchar): a method, a field name, a coding. Both the
// proxy's heads and the protocol layer's requests are read with it.

#include <string_view>

namespace veq::kit {

constexpr bool IsHttpTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace veq::kit
