#include "platform/certs/certificate_tool_lock.h"

#include <condition_variable>
#include <set>
#include <utility>

namespace veq {
namespace {

std::mutex gFoldersLock;
std::condition_variable gFolderFreed;
// The folders a run holds: a handful at most, one per worker.
std::set<std::pair<dev_t, ino_t>> gHeldFolders;

}  // namespace

std::unique_lock<std::mutex> LockCertificateTools() {
  static std::mutex lock;
  return std::unique_lock(lock);
}

TDatabaseFolderLock::TDatabaseFolderLock(dev_t device, ino_t inode)
    : device_(device), inode_(inode) {
  std::unique_lock lock(gFoldersLock);
  gFolderFreed.wait(lock, [&] { return gHeldFolders.emplace(device_, inode_).second; });
}

TDatabaseFolderLock::~TDatabaseFolderLock() {
  {
    std::lock_guard lock(gFoldersLock);
    gHeldFolders.erase({device_, inode_});
  }
  gFolderFreed.notify_all();
}

}  // namespace veq
