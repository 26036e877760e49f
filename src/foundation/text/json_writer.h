#pragma once
// The one JSON writer with the exact text forms the system's files and messages use: every
// character outside printable ASCII escaped as \u with lower-case hex digits, "/" written as
// "\/", compact or indented with CR LF and one space per level. Members keep their order, or
// follow the pipe messages' hash order.
// Other writers of JSON text (crash reports, page scripts) escape strings through the same
// routine with their own style.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace veq {

enum class TJsonLayout { Compact, Indented };

// Member order of objects: as inserted, or the pipe messages' order (descending JsonKeyHash,
// equal hashes as inserted), which puts "command" before "settings".
enum class TJsonKeyOrder { Insertion, Hash };

// h := h * 129 + u - 1640562687 (mod 2^32) over the key's UTF-16 code units, from 0.
std::uint32_t JsonKeyHash(std::string_view key);

// How a string is escaped. Quotation mark, backslash and control characters are always escaped.
struct TJsonStringStyle {
  bool EscapeSlash = false;            // "/" as "\/"
  bool EscapeNonAscii = false;         // every character from U+0080 as \u (UTF-16 units)
  bool UpperCaseHex = false;           // the digits of \u escapes
  bool ShortBackspaceFormFeed = true;  // "\b" and "\f" rather than \u0008 and \u000c
  bool EscapeScriptBreakers = false;   // "<", U+2028 and U+2029 as \u, for page scripts
  bool ReplaceInvalidUtf8 = true;      // bytes that are not UTF-8 as U+FFFD, else unchanged
};

// The system's own form: files, pipe messages, records.
inline constexpr TJsonStringStyle kSystemJsonStyle{.EscapeSlash = true, .EscapeNonAscii = true};

// Appends `text` (UTF-8) as the body of a JSON string, without the quotes.
void AppendJsonString(std::string& out, std::string_view text,
                      const TJsonStringStyle& style = kSystemJsonStyle);
std::string EscapeJsonString(std::string_view text,
                             const TJsonStringStyle& style = kSystemJsonStyle);
// Writes the value; invalid UTF-8 in strings is written as U+FFFD. A value nested deeper than the
// readers allow raises JsonTooDeepException.
std::string WriteJson(const nlohmann::ordered_json& value,
                      TJsonLayout layout = TJsonLayout::Compact,
                      TJsonKeyOrder order = TJsonKeyOrder::Insertion);

}  // namespace veq
