#pragma once
// Where the system registers itself with the desktop and with systemd. Tests point these at
// temporary folders.

#include <string>
#include <vector>

namespace veq {

struct TSystemFolders {
  std::string AutostartDir = "/etc/xdg/autostart/";
  // Folders systemd reads units from; the first is where the system writes its own.
  std::vector<std::string> UnitDirs = {"/etc/systemd/system/", "/lib/systemd/system/"};
  // Where polkit reads the local rules that let users start the service.
  std::string PolkitRulesDir = "/etc/polkit-1/rules.d/";
};

TSystemFolders SystemFolders();
// Returns the previous folders.
TSystemFolders SetSystemFolders(TSystemFolders folders);

}  // namespace veq
