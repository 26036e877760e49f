#pragma once
// The one way JSON text from files, imports and messages is read: nesting is bounded while the
// text is parsed, so neither the parser nor the writers and copies after it can run out of stack.

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "foundation/exceptions.h"

namespace veq {

// The deepest nesting of objects and arrays any JSON text or value may have.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Raised for JSON nested deeper than allowed.
class JsonTooDeepException : public CustomVeqException {
 public:
  explicit JsonTooDeepException(std::size_t maxDepth);
  const char* ClassName() const noexcept override { return "EJsonTooDeep"; }
};

// Parses `text` whose objects and arrays nest at most `maxDepth` levels. Malformed text raises the
// library's parse error and deeper text JsonTooDeepException; without `allowExceptions` either
// gives a discarded value instead.
template <class Json>
Json ReadJson(std::string_view text, bool allowExceptions = true,
              std::size_t maxDepth = kMaxJsonDepth);

// Whether the objects and arrays of `value` nest more than `maxDepth` levels (checked without
// recursion, for values built elsewhere).
template <class Json>
bool JsonDeeperThan(const Json& value, std::size_t maxDepth);

}  // namespace veq
