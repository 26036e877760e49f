#pragma once
// The call stack of the running program as the frames of a crash report, read from the
// program's own symbol and line tables (no helper process is started).

#include <string>
#include <string_view>

namespace veq {

// The current stack as a JSON array of frames, outermost first, at most 50; `skip` innermost
// frames (the reporter's own, this function included) left out, and frames outside any loaded
// module too. Each frame:
//   {"function":"...","module":"...","filename":"...","lineno":N,"in_app":B,
//    "instruction_addr":"0x<16 upper-case hex digits>"}
// Where the build carries no debug information, "filename" is empty and "lineno" 0.
std::string BuildStackFrames(int skip);

// Frames of the C and C++ runtime libraries and of the class libraries (std::, __gnu_cxx::,
// boost::) are not the program's own.
bool IsRuntimeFrame(std::string_view function, std::string_view module);

// A mangled C++ name in source form; any other text unchanged, nullptr as empty.
std::string DemangleSymbol(const char* name);

}  // namespace veq
