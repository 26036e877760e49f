#include "kit/divert/divert.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "kit/divert/cgroup_root.h"
#include "kit/divert/divert_kernel.h"
#include "kit/divert/listed_files.h"
#include "kit/network/kit_log.h"

namespace veq::kit {
namespace {

// The divert ListedProgram asks; one at a time.
std::mutex gLiveLock;
TDivert* gLive = nullptr;

void Wake(int fd) {
  const std::uint64_t one = 1;
  if (::write(fd, &one, sizeof(one)) != sizeof(one)) std::terminate();
}

}  // namespace

std::uint32_t TDivert::DefaultStore() {
  // Each slot costs the kernel's table a few bytes ahead of use; 2^17 processes alive at once is
  // more than a desktop sees, and one beyond is still judged, by its executable.
  constexpr std::uint32_t kMost = 1u << 17;
  std::uint32_t ids = kMost;
  std::ifstream("/proc/sys/kernel/pid_max") >> ids;
  return std::clamp<std::uint32_t>(ids, 1024, kMost);
}

TDivert::TDivert(const std::string& cgroupFolder, std::uint32_t mark, TList list,
                 std::uint32_t store)
    : list_(std::move(list)) {
  const std::string folder = cgroupFolder.empty() ? CgroupV2Mount() : cgroupFolder;
  if (folder.empty()) throw std::runtime_error("no cgroup v2 hierarchy is mounted");
  kernel_ = std::make_unique<TDivertKernel>(mark, store);
  files_ = std::make_unique<TListedFiles>();
  // The list is in the kernel before the first socket is marked.
  Apply();
  kernel_->MarkSocketsUnder(folder);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  thread_ = std::thread([this] { Run(); });
  std::lock_guard guard(gLiveLock);
  if (gLive == nullptr) gLive = this;
}

TDivert::~TDivert() {
  {
    std::lock_guard guard(gLiveLock);
    if (gLive == this) gLive = nullptr;
  }
  stopping_ = true;
  Wake(wake_);
  thread_.join();
  ::close(wake_);
}

void TDivert::Relist() { Apply(); }

std::string TDivert::ListedProgram(std::uint32_t processId) {
  std::lock_guard guard(gLiveLock);
  if (gLive == nullptr) return {};
  const std::optional<veq_file> program = gLive->kernel_->ProgramOf(processId);
  if (!program) return {};
  std::lock_guard files(gLive->filesLock_);
  return gLive->files_->PathOf(*program);
}

void TDivert::Apply() {
  std::lock_guard guard(filesLock_);
  if (!kernel_->SetList(files_->Resolve(list_())) && !std::exchange(toldList_, true)) {
    KitLog("the list names more programs than the kernel holds; some are not listed");
  }
}

void TDivert::Run() {
  while (!stopping_) {
    pollfd wanted[3] = {{kernel_->NoticeDescriptor(), POLLIN, 0},
                        {files_->WatchDescriptor(), POLLIN, 0},
                        {wake_, POLLIN, 0}};
    if (::poll(wanted, 3, -1) < 0 && errno != EINTR) {
      KitLog(std::string("stopped following the listed files: ") + std::strerror(errno));
      return;
    }
    std::uint64_t count = 0;
    if (::read(wake_, &count, sizeof(count)) < 0 && errno != EAGAIN) return;
    TakeNotices();
    if (stopping_) return;
    if ((wanted[1].revents & POLLIN) != 0) {
      files_->Drain();
      Apply();
    }
  }
}

void TDivert::TakeNotices() {
  kernel_->TakeNotices([this](veq_notice notice) {
    if (notice == VEQ_STORE_FULL && !std::exchange(toldFull_, true)) {
      KitLog(
          "more processes run than transparent mode's store holds; those beyond it are judged "
          "by their executables");
    }
  });
}

}  // namespace veq::kit
