#include "foundation/system/shell_open.h"

#include <filesystem>
#include <system_error>

#include "foundation/system/spawn.h"
#include "foundation/text/text_case.h"

namespace veq {
bool IsShellOpenTarget(const std::string& target) {
  if (target.empty() || target.front() == '-') return false;
  if (target.find_first_of("\r\n") != std::string::npos || target.find('\0') != std::string::npos) {
    return false;
  }
  for (const std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (StartsWithIgnoreAsciiCase(target, scheme)) return target.size() > scheme.size();
  }
  std::error_code error;
  return target.front() == '/' && std::filesystem::exists(target, error);
}

bool ShellOpen(const std::string& target) {
  if (!IsShellOpenTarget(target)) return false;
  const pid_t pid = SpawnProcess({"xdg-open", target});
  ReapInBackground(pid);
  return pid > 0;
}

}  // namespace veq
