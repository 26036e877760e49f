#pragma once
// The executable names of common browsers and other web-using programs. The desktop program's
// process monitor watches for them and the core treats them as the browsers whose connections
// it closes. The names are those of the Windows programs with ".exe", followed by the Linux
// names of the same browsers where they differ.

#include <span>
#include <string_view>

namespace veq {

// Lower-case names in their fixed order.
std::span<const std::string_view> DefaultApplications();

// Whether the program at `executablePath` is one of them: its file name equals an entry without
// a trailing ".exe", exactly (Linux file names are case-sensitive). The few Windows names whose
// bare form is an unrelated Linux program never match.
bool IsDefaultApplication(std::string_view executablePath);

}  // namespace veq
