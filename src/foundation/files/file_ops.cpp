/*
 * Sends replacing moves to rename() and pauses to sleep_for, unless SetFileOps has put another
 * object in their place, which FileOps then returns.
 */
#include "foundation/files/file_ops.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace veq {
namespace {

class TPosixFileOps final : public IFileOps {
 public:
  int ReplaceFile(const std::string& from, const std::string& to) override {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  void Pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

TPosixFileOps gPosixFileOps;
std::atomic<IFileOps*> gFileOpsOverride{nullptr};

}  // namespace

IFileOps& FileOps() {
  IFileOps* ops = gFileOpsOverride.load(std::memory_order_acquire);
  return ops != nullptr ? *ops : gPosixFileOps;
}

// Stores the pointer alone, so `ops` must stay alive for as long as it is installed.
IFileOps* SetFileOps(IFileOps* ops) {
  return gFileOpsOverride.exchange(ops, std::memory_order_acq_rel);
}

}  // namespace veq
