#pragma once
// The JSONPath engine behind $jsonprune: dotted and bracketed steps, «*», «..», unions and the
// system's own filters «?(has path)», «?(key-substr key text)» and «?(key-eq key text)».
// Slices and script expressions select nothing.
//
// Selection walks the document with an explicit work list and spends a bounded amount of work,
// so neither a deep body nor a costly expression exhausts the stack or hangs a response; a query
// that runs out of work selects nothing. Nothing here raises.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/content/json_tree.h"

namespace veq {

enum class TJsonPathResultType {
  Value,  // a string's characters, any other value as compact JSON
  Path,   // «$['items'][0]['ad']»
};

class TNormalization {
 public:
  // The expression as steps joined by ";": «$.items[?(has ad)]» gives «items;?(has ad)», «$..ad»
  // gives «..;ad». The expression unchanged when a filter reference cannot be put back.
  static std::string Normalize(std::string_view expression);
};

class TJSONPath {
 public:
  // Nodes visited (and written, for values) before a query gives up.
  static constexpr std::uint64_t kMaxWork = 50'000'000;

  // The results of the expression below `value` (the expression's "$"), in the order found;
  // empty for an empty expression, a node of kNone, or a query that ran out of work.
  static std::vector<std::string> Query(const TJsonTree& tree, TJsonNodeId value,
                                        std::string_view expression,
                                        TJsonPathResultType resultType);

  // Removes every member and element the expression selects from a body that is standard JSON
  // with an object at the top and writes it back compactly. True, with the new body in
  // `newText`, when something was removed; False, with `newText` empty, otherwise, also when
  // the selection spends more than `maxWork`.
  static bool PruneJson(std::string_view jsonText, std::string_view expression,
                        std::string& newText, std::uint64_t maxWork = kMaxWork);
};

}  // namespace veq
