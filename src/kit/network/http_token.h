#pragma once
// The characters an HTTP token is made of (tchar): a method, a field name, a coding. Both the
// proxy's heads and the protocol layer's requests are read with it, and field values trimmed.

#include <cstddef>
#include <string_view>

namespace veq::kit {

constexpr bool IsHttpTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A field value without the blanks (spaces and tabs) around it.
constexpr std::string_view TrimFieldValue(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

}  // namespace veq::kit
