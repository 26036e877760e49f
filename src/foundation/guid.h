#pragma once
// Random identifiers in the registry text form: 38 characters, braces, hyphens and upper-case
// hexadecimal digits, e.g. {0F8FAD5B-D9CB-469F-A165-70867728950E}.

#include <string>

namespace veq {

// A new random (version 4) identifier.
std::string NewGuidText();

}  // namespace veq
