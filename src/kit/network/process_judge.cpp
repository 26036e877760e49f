#include "kit/network/process_judge.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "kit/bpf/cgroup_root.h"
#include "kit/bpf/divert_program.h"
#include "kit/network/executable_path.h"
#include "kit/network/kit_log.h"
#include "kit/network/process_table.h"

namespace veq::kit {

TProcessJudge::TProcessJudge(const std::string& cgroupFolder, std::uint32_t mark,
                             TMayFilter mayFilter)
    : mayFilter_(std::move(mayFilter)) {
  const std::string folder = cgroupFolder.empty() ? CgroupV2Mount() : cgroupFolder;
  if (folder.empty()) throw std::runtime_error("no cgroup v2 hierarchy is mounted");
  program_ = std::make_unique<TDivertProgram>(mark);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  // Judged before the first socket is marked: a process that started before the kit is not
  // diverted for want of a judgement.
  JudgeEveryProcess();
  try {
    program_->MarkSocketsUnder(folder);
  } catch (...) {
    ::close(wake_);
    throw;
  }
  thread_ = std::thread([this] { Run(); });
}

TProcessJudge::~TProcessJudge() {
  stopping_ = true;
  const std::uint64_t one = 1;
  if (::write(wake_, &one, sizeof(one)) != sizeof(one)) std::terminate();
  thread_.join();
  ::close(wake_);
}

void TProcessJudge::JudgeAll() {
  again_ = true;
  const std::uint64_t one = 1;
  if (::write(wake_, &one, sizeof(one)) != sizeof(one)) std::terminate();
}

void TProcessJudge::Run() {
  while (!stopping_) {
    pollfd wanted[2] = {{program_->WaitingDescriptor(), POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(wanted, 2, -1) < 0 && errno != EINTR) {
      KitLog(std::string("stopped judging processes: ") + std::strerror(errno));
      return;
    }
    std::uint64_t count = 0;
    if (::read(wake_, &count, sizeof(count)) < 0 && errno != EAGAIN) return;
    if (stopping_) return;
    program_->TakeWaiting([this](std::uint32_t processId) { Judge(processId); });
    // Lost questions leave their processes diverted until judged: all are, then.
    const std::uint64_t lost = program_->Lost();
    if (again_.exchange(false) || lost != lost_) {
      lost_ = lost;
      JudgeEveryProcess();
    }
  }
}

void TProcessJudge::JudgeEveryProcess() {
  TProcTable processes;
  for (const std::uint32_t processId : processes.ProcessIds()) Judge(processId);
}

void TProcessJudge::Judge(std::uint32_t processId) {
  if (processId == static_cast<std::uint32_t>(::getpid())) {
    program_->Set(processId, VEQ_UNLISTED);
    return;
  }
  // Gone (its entry goes with it), or a kernel thread, which makes no sockets of a program's.
  const std::string path = ExecutablePath(processId);
  if (path.empty()) return;
  program_->Set(processId, mayFilter_(path) ? VEQ_MAY_FILTER : VEQ_UNLISTED);
}

}  // namespace veq::kit
