#include "rules/xpath/xpath_tree.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace veq {
namespace {

constexpr std::array<std::string_view, 13> kAxisNames = {
    "ancestor",  "ancestor-or-self",  "attribute", "child",  "descendant", "descendant-or-self",
    "following", "following-sibling", "namespace", "parent", "preceding",  "preceding-sibling",
    "self"};

constexpr std::array<std::string_view, 27> kFunctionNames = {"last",
                                                             "position",
                                                             "count",
                                                             "id",
                                                             "local-name",
                                                             "namespace-uri",
                                                             "name",
                                                             "string",
                                                             "concat",
                                                             "starts-with",
                                                             "contains",
                                                             "substring-before",
                                                             "substring-after",
                                                             "substring",
                                                             "string-length",
                                                             "normalize-space",
                                                             "translate",
                                                             "boolean",
                                                             "not",
                                                             "true",
                                                             "false",
                                                             "lang",
                                                             "number",
                                                             "sum",
                                                             "floor",
                                                             "ceiling",
                                                             "round"};

template <std::size_t N>
int IndexOf(const std::array<std::string_view, N>& names, std::string_view name) {
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(std::distance(names.begin(), it));
}

}  // namespace

TXAxis XPathAxisFromName(std::string_view name) noexcept {
  const int index = IndexOf(kAxisNames, name);
  return index < 0 ? TXAxis::Unknown : static_cast<TXAxis>(index);
}

int XPathFunctionNumber(std::string_view name) noexcept { return IndexOf(kFunctionNames, name); }

}  // namespace veq
