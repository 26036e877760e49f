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

}  // namespace veq
