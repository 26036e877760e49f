/*
 * Nesting is limited at two points: ReadJson counts levels while parsing, and JsonDeeperThan walks
 * a value that already exists. Both count the outermost object or array as one level and leave
 * scalars out.
 */
#include "foundation/text/json_reader.h"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace veq {

JsonTooDeepException::JsonTooDeepException(std::size_t maxDepth)
    : CustomVeqException("JSON nested deeper than " + std::to_string(maxDepth) + " levels") {}

template <class Json>
Json ReadJson(std::string_view text, bool allowExceptions, std::size_t maxDepth) {
  // The callback sees each object and array before its members are read; its depth is the
  // number of enclosing ones.
  const auto bound = [maxDepth](int depth, nlohmann::json::parse_event_t event, Json&) {
    // With maxDepth 2, "[[1]]" opens arrays at depths 0 and 1 and passes, while a third "["
    // arrives at depth 2 and throws.
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        static_cast<std::size_t>(depth) >= maxDepth) {
      throw JsonTooDeepException(maxDepth);
    }
    return true;
  };
  try {
    return Json::parse(text, bound, allowExceptions);
  } catch (const JsonTooDeepException&) {
    // The callback throws whatever allowExceptions says, so the quiet mode has to be restored
    // here.
    if (allowExceptions) throw;
    return Json(Json::value_t::discarded);
  }
}

template <class Json>
bool JsonDeeperThan(const Json& value, std::size_t maxDepth) {
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [item, depth] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) continue;
    if (depth >= maxDepth) return true;
    for (const Json& member : *item) pending.emplace_back(&member, depth + 1);
  }
  return false;
}

// The template bodies are visible only in this source file, so another JSON type needs its own
// instantiation here to link.
template nlohmann::json ReadJson(std::string_view, bool, std::size_t);
template nlohmann::ordered_json ReadJson(std::string_view, bool, std::size_t);
template bool JsonDeeperThan(const nlohmann::json&, std::size_t);
template bool JsonDeeperThan(const nlohmann::ordered_json&, std::size_t);

}  // namespace veq
