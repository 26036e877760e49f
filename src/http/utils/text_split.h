#pragma once
// Splitting of header values at a separator (";" of cookies and policies, "," of policy lists),
// every piece kept, empty ones included, as views into the text.

#include <cstddef>
#include <string_view>
#include <vector>

namespace veq {

inline std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace veq
