#include "foundation/shell_open.h"

#include <filesystem>
#include <system_error>

#include "foundation/spawn.h"

namespace veq {
namespace {

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsShellOpenTarget(const std::string& target) {
  if (target.empty() || target.front() == '-') return false;
  if (target.find_first_of("\r\n") != std::string::npos || target.find('\0') != std::string::npos) {
    return false;
  }
  for (const std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (StartsWithNoCase(target, scheme)) return target.size() > scheme.size();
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
