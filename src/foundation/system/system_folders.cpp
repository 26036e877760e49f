#include "foundation/system/system_folders.h"

#include <mutex>
#include <optional>
#include <utility>

#include "foundation/files/system_root.h"

namespace veq {
namespace {

std::mutex gLock;
std::optional<TSystemFolders> gFolders;

TSystemFolders DefaultFolders() {
  TSystemFolders folders;
  folders.AutostartDir = SystemPath(folders.AutostartDir);
  for (std::string& dir : folders.UnitDirs) dir = SystemPath(dir);
  folders.PolkitRulesDir = SystemPath(folders.PolkitRulesDir);
  return folders;
}

}  // namespace

TSystemFolders SystemFolders() {
  std::lock_guard lock(gLock);
  return gFolders ? *gFolders : DefaultFolders();
}

TSystemFolders SetSystemFolders(TSystemFolders folders) {
  std::lock_guard lock(gLock);
  TSystemFolders previous = gFolders.value_or(TSystemFolders{});
  if (folders == TSystemFolders{}) {
    gFolders.reset();
  } else {
    gFolders = std::move(folders);
  }
  return previous;
}

std::vector<std::string> SystemctlCommand(std::vector<std::string> args) {
  std::vector<std::string> command{"systemctl"};
  if (const std::string root = SystemRoot(); !root.empty()) command.push_back("--root=" + root);
  command.insert(command.end(), std::make_move_iterator(args.begin()),
                 std::make_move_iterator(args.end()));
  return command;
}

}  // namespace veq
