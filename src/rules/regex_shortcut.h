#pragma once
// The shortcut of a regular-expression rule "/.../": the longest run of literal letters and
// digits that every match of the expression contains, lower-cased; empty when none is certain.

#include <string>
#include <string_view>

namespace veq {

// Text that a quantifier can make optional ("?", "*", "{0,...}") or that an alternation can
// avoid never enters the shortcut; constructs the scan cannot judge give an empty shortcut.
// Literal runs before the first ":\/\/" are not collected, so a scheme never becomes the key.
std::string ExtractRegexShortcut(std::string_view pattern);

}  // namespace veq
