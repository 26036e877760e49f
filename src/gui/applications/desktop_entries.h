#pragma once
// The desktop's application entries (".desktop" files in the "applications" folders of the XDG
// data folders): what the applications manager knows about a program besides its path. The
// user's folder comes before the system's, so a user entry hides a system entry with the same
// desktop-file id. Paths are the system's own: found through PATH and resolved with realpath.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

struct TDesktopEntry {
  std::string Id;        // desktop-file id: the path below "applications/" with "/" turned into "-"
  std::string FilePath;  // the ".desktop" file
  std::string Name;
  std::string Comment;
  std::string Icon;  // a theme icon name or an absolute picture path
  std::vector<std::string> Categories;
  std::string Exec;
  std::string Path;  // the program Exec starts, resolved; empty when there is none
};

// The "[Desktop Entry]" group of a file's text, unlocalized keys only, with Path resolved;
// nullopt when the text has no such group. Lines it cannot read are skipped.
std::optional<TDesktopEntry> ParseDesktopEntry(std::string_view text);

// The program an Exec line starts: its first word with field codes dropped, found through PATH
// when it holds no "/", resolved with realpath; empty unless that is an existing executable
// file. A shell or "env" in front of the program counts as no program: the path would name the
// interpreter, not the application.
std::string ResolveExec(std::string_view exec);

// $XDG_DATA_HOME/applications (default ~/.local/share/applications) and the "applications"
// folders of $XDG_DATA_DIRS (default /usr/local/share:/usr/share), each ending with "/".
std::string UserApplicationsFolder();
std::vector<std::string> SystemApplicationsFolders();

// The entries of one folder and its sub-folders; unreadable files and folders are skipped.
std::vector<TDesktopEntry> ReadDesktopEntries(const std::string& folder);

// The first entry of the user's, then the system's folders whose Exec resolves to `path`.
std::optional<TDesktopEntry> FindDesktopEntry(const std::string& path);

}  // namespace veq
