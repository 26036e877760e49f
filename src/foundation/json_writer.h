#pragma once
// The one JSON writer with the exact text forms the system's files and messages use: every
// character outside printable ASCII escaped as \u with lower-case hex digits, "/" written as
// "\/", compact or indented with CR LF and one space per level. Members keep their order.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace veq {

enum class TJsonLayout { Compact, Indented };

// `text` (UTF-8) as the body of a JSON string, without the quotes.
std::string EscapeJsonString(std::string_view text);
// Writes the value; invalid UTF-8 in strings is written as U+FFFD.
std::string WriteJson(const nlohmann::ordered_json& value,
                      TJsonLayout layout = TJsonLayout::Compact);

}  // namespace veq
