#pragma once
// Where the system registers itself with the desktop and with systemd. The defaults lie under
// SystemRoot(); tests point these at temporary folders.

#include <string>
#include <vector>

namespace veq {

struct TSystemFolders {
  std::string AutostartDir = "/etc/xdg/autostart/";
  // Folders systemd reads units from; the first is where the system writes its own.
  std::vector<std::string> UnitDirs = {"/etc/systemd/system/", "/lib/systemd/system/"};
  // Where polkit reads the local rules that let users start the service.
  std::string PolkitRulesDir = "/etc/polkit-1/rules.d/";

  bool operator==(const TSystemFolders&) const = default;
};

// The folders set last, else the defaults under SystemRoot().
TSystemFolders SystemFolders();
// Returns the folders set before; {} (the defaults) puts the defaults under SystemRoot() back.
TSystemFolders SetSystemFolders(TSystemFolders folders);

// systemctl's argument vector for `args`; under a system root it works on that tree only
// (--root), so verbs that need the running manager fail there.
std::vector<std::string> SystemctlCommand(std::vector<std::string> args);

}  // namespace veq
