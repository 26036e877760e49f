#pragma once
// The file layer of a data folder that can run full, installed for the object's life: files are
// replaced as the real layer replaces them, and each replaced file is counted; while the disk is
// full every replacement fails with ENOSPC, so a save fails after writing its temporary file and
// leaves the previous file as it was, as on a full disk.

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "foundation/files/file_ops.h"
#include "tests/support/scoped_seam.h"

namespace veq::test {

class FullDiskFileOps final : public IFileOps {
 public:
  int ReplaceFile(const std::string& from, const std::string& to) override {
    std::lock_guard guard(lock_);
    if (full_) return ENOSPC;
    if (std::rename(from.c_str(), to.c_str()) != 0) return errno;
    ++writes_[to];
    return 0;
  }
  void Pause(std::chrono::milliseconds) override {}

  void SetFull(bool full) {
    std::lock_guard guard(lock_);
    full_ = full;
  }
  // How often the file was replaced.
  int Writes(const std::string& path) {
    std::lock_guard guard(lock_);
    const auto found = writes_.find(path);
    return found != writes_.end() ? found->second : 0;
  }

 private:
  std::mutex lock_;
  bool full_ = false;
  std::map<std::string, int> writes_;
  ScopedSeam<IFileOps*> installed_{&SetFileOps, this};
};

}  // namespace veq::test
