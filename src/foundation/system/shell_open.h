#pragma once
// Hands an address or a local file to the desktop's opener (xdg-open). Only http, https and
// mailto addresses and absolute paths of existing files or folders are opened; anything else,
// and anything that could read as an option, is refused.

#include <string>

namespace veq {

// True when xdg-open was started for the target.
bool ShellOpen(const std::string& target);
// The refusal rule alone.
bool IsShellOpenTarget(const std::string& target);

}  // namespace veq
