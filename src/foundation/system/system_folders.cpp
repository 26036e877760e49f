#include "foundation/system/system_folders.h"

#include <mutex>
#include <utility>

namespace veq {
namespace {

std::mutex gLock;
TSystemFolders gFolders;

}  // namespace

TSystemFolders SystemFolders() {
  std::lock_guard lock(gLock);
  return gFolders;
}

TSystemFolders SetSystemFolders(TSystemFolders folders) {
  std::lock_guard lock(gLock);
  return std::exchange(gFolders, std::move(folders));
}

}  // namespace veq
