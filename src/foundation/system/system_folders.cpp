#include "foundation/system/system_folders.h"

#include <mutex>

namespace veq {
namespace {

std::mutex gLock;
TSystemFolders gFolders;

}  // namespace

TSystemFolders SystemFolders() {
  std::lock_guard lock(gLock);
  return gFolders;
}

void SetSystemFolders(TSystemFolders folders) {
  std::lock_guard lock(gLock);
  gFolders = std::move(folders);
}

}  // namespace veq
