#pragma once
// Locale-independent case mapping for texts that must compare the same on every machine: URLs,
// host names, application names, rule values. Never the user's locale.

#include <string>
#include <string_view>

namespace veq {

// Simple Unicode lower-case mapping of every character of the Basic Multilingual Plane, so the
// length in UTF-16 code units is kept; characters outside it and bytes that are not valid UTF-8
// stay as they are. Raises CustomVeqException when the system's Unicode case tables are missing.
std::string InvariantLowerCase(std::string_view text);
// The same mapping appended to `out`; `text` must not lie inside `out`.
void AppendInvariantLowerCase(std::string_view text, std::string& out);

// ASCII-only mapping, for names the system compares without regard to case (schemes, resource
// and setting names, CSS function names).
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
std::string AsciiLowerCase(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept;
bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) noexcept;

}  // namespace veq
