#include "gui/applications/desktop_entries.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/text/quoted_words.h"
#include "foundation/text/string_utils.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

// Programs that run another program or a script named in their arguments.
constexpr std::array<std::string_view, 10> kLaunchers = {"sh",   "bash", "dash", "zsh",  "ksh",
                                                         "mksh", "csh",  "tcsh", "fish", "env"};

bool IsLauncher(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return std::find(kLaunchers.begin(), kLaunchers.end(), name) != kLaunchers.end();
}

// The escapes of a desktop-entry string value.
std::string UnescapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += value[i];
        break;
    }
  }
  return out;
}

bool IsFieldCode(std::string_view word) {
  return word.size() == 2 && word[0] == '%' &&
         std::string_view("fFuUdDnNickvm").find(word[1]) != std::string_view::npos;
}

std::string Realpath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

bool IsExecutableFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

std::string FindInPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program[0] == '/' ? program : std::string();
  const char* path = getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

std::vector<std::string> SplitList(std::string_view value) {
  std::vector<std::string> items;
  std::stringstream in{std::string(value)};
  for (std::string item; std::getline(in, item, ';');)
    if (!item.empty()) items.push_back(item);
  return items;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The "applications" folders of every data folder, the user's first.
std::vector<std::string> AllFolders() {
  std::vector<std::string> folders = {UserApplicationsFolder()};
  const auto system = SystemApplicationsFolders();
  folders.insert(folders.end(), system.begin(), system.end());
  return folders;
}

}  // namespace

std::optional<TDesktopEntry> ParseDesktopEntry(std::string_view text) {
  TDesktopEntry entry;
  bool found = false, inGroup = false;
  for (const std::string& rawLine : TStringUtils::SplitLines(text)) {
    const std::string_view line = TStringUtils::Trim(rawLine);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      found = found || inGroup;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    const std::string_view key = TStringUtils::Trim(line.substr(0, equals));
    const std::string value = UnescapeValue(TStringUtils::Trim(line.substr(equals + 1)));
    if (key == "Name") {
      entry.Name = value;
    } else if (key == "Comment") {
      entry.Comment = value;
    } else if (key == "Icon") {
      entry.Icon = value;
    } else if (key == "Categories") {
      entry.Categories = SplitList(value);
    } else if (key == "Exec") {
      entry.Exec = value;
    }
  }
  if (!found) return std::nullopt;
  entry.Path = ResolveExec(entry.Exec);
  return entry;
}

std::string ResolveExec(std::string_view exec) {
  for (const std::string& word : SplitQuotedWords(exec)) {
    if (IsFieldCode(word)) continue;
    if (IsLauncher(word)) return {};
    const std::string path = Realpath(FindInPath(word));
    if (!IsExecutableFile(path) || IsLauncher(path)) return {};
    return path;
  }
  return {};
}

std::string UserApplicationsFolder() {
  const char* dataHome = getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') return WithSlash(dataHome) + "applications/";
  const char* home = getenv("HOME");
  return WithSlash(home != nullptr ? home : "") + ".local/share/applications/";
}

std::vector<std::string> SystemApplicationsFolders() {
  const char* dataDirs = getenv("XDG_DATA_DIRS");
  std::stringstream in(
      (dataDirs != nullptr && dataDirs[0] != '\0') ? dataDirs : "/usr/local/share:/usr/share");
  std::vector<std::string> folders;
  for (std::string folder; std::getline(in, folder, ':');) {
    // Relative entries are invalid and ignored.
    if (!folder.empty() && folder[0] == '/') folders.push_back(WithSlash(folder) + "applications/");
  }
  return folders;
}

std::vector<TDesktopEntry> ReadDesktopEntries(const std::string& folder) {
  std::vector<TDesktopEntry> entries;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& file = it->path();
    if (file.extension() != ".desktop" || !it->is_regular_file(error)) continue;
    std::ifstream in(file);
    if (!in.is_open()) continue;
    std::stringstream text;
    text << in.rdbuf();
    auto entry = ParseDesktopEntry(text.str());
    if (!entry) continue;
    entry->FilePath = file.string();
    entry->Id = fs::relative(file, folder, error).string();
    std::replace(entry->Id.begin(), entry->Id.end(), '/', '-');
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::optional<TDesktopEntry> FindDesktopEntry(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::set<std::string> seen;
  for (const std::string& folder : AllFolders()) {
    for (TDesktopEntry& entry : ReadDesktopEntries(folder)) {
      if (!seen.insert(entry.Id).second) continue;
      if (entry.Path == path) return std::move(entry);
    }
  }
  return std::nullopt;
}

}  // namespace veq
