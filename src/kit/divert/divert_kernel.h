#pragma once
// The kernel programs (divert.bpf.c), loaded and attached: the socket program on a cgroup v2
// folder (every process under it), the exec, fork and exit programs machine-wide, and their maps.
// Everything is taken away when this goes, and by the kernel when the process ends however it
// ended: each attachment is a link held by the process.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/divert/divert_shared.h"

struct veq_divert;
struct ring_buffer;

namespace veq::kit {

// The list as the kernel holds it: each program's key (a file, or a script's number on device 0)
// with whether it is listed, the scripts' paths with their numbers, and every other program.
struct TKernelList {
  std::vector<std::pair<veq_file, bool>> programs;
  std::vector<std::pair<std::string, std::uint32_t>> scripts;
  bool othersListed = false;
};

class TDivertKernel {
 public:
  // Loads the programs with the mark they give, a store of `processes` processes, and follows the
  // processes from now on. Throws std::runtime_error with the kernel's own error and the causes
  // that apply here (a missing capability, no BTF, a seccomp filter).
  TDivertKernel(std::uint32_t mark, std::uint32_t processes);
  ~TDivertKernel();
  TDivertKernel(const TDivertKernel&) = delete;
  TDivertKernel& operator=(const TDivertKernel&) = delete;

  // From now on the TCP and UDP sockets made under the cgroup v2 folder, in the network namespace
  // this was made in, by listed processes carry the mark. Throws std::runtime_error saying why
  // not.
  void MarkSocketsUnder(const std::string& cgroupFolder);

  // Puts the list in place of the last one; false when the kernel could not hold all of it.
  bool SetList(const TKernelList& list);
  // The program the process runs as; nullopt when the kernel holds none for it (started before
  // the kit, or not held), and its executable decides.
  std::optional<veq_file> ProgramOf(std::uint32_t processId) const;

  // Readable when the kernel has notices.
  int NoticeDescriptor() const;
  // Calls `each` for every notice since the last call.
  void TakeNotices(const std::function<void(veq_notice)>& each);

 private:
  veq_divert* skeleton_ = nullptr;  // its links too
  ring_buffer* notices_ = nullptr;
  std::function<void(veq_notice)> each_;  // TakeNotices', while it runs
  TKernelList written_;                   // the list in the kernel
};

}  // namespace veq::kit
