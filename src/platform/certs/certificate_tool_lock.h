#pragma once
// update-ca-certificates runs one at a time in the process, and so do certutil runs in one
// database folder. Two update runs at once append to the same new bundle, which then holds every
// certificate twice; two certutil runs on one database may lose a change. Runs in different
// database folders go on beside one another: a user who stops the run in their own folder holds
// up no one else's.

#include <sys/types.h>

#include <mutex>

namespace veq {

// Held for the length of one store change and the run that makes it effective.
std::unique_lock<std::mutex> LockCertificateTools();

// Held for the length of one certutil run in the database folder `device`/`inode`.
class TDatabaseFolderLock {
 public:
  TDatabaseFolderLock(dev_t device, ino_t inode);
  ~TDatabaseFolderLock();
  TDatabaseFolderLock(const TDatabaseFolderLock&) = delete;
  TDatabaseFolderLock& operator=(const TDatabaseFolderLock&) = delete;

 private:
  dev_t device_;
  ino_t inode_;
};

}  // namespace veq
