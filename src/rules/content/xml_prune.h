#pragma once
// The body transform behind $xmlprune: removes the nodes an XPath expression selects from an
// XML response body. It never raises: anything that keeps it from removing a node (a body
// that is not XML, an invalid expression, an error while evaluating, a value that is not a
// node-set, an empty selection) answers False, and the caller keeps the body as it was.
// Each call builds its own document and expression, so calls may run on many threads.

#include <string>
#include <string_view>

namespace veq {

class TXmlPrune {
 public:
  // The text, trimmed (and without a leading byte-order mark), begins with "<" and ends with ">".
  static bool IsXml(std::string_view text) noexcept;
  // True when at least one node was removed, with the pruned document in `newText`; False
  // otherwise, with `newText` empty.
  static bool Prune(std::string_view text, std::string_view expression, std::string& newText);
};

}  // namespace veq
