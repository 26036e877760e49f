#pragma once
// Transparent mode's kernel side (divert.bpf.c), loaded and attached: the socket program on a
// cgroup v2 folder (every process under it), the process events machine-wide, and the map of
// judgements the kit fills. Everything is taken away when this goes, and by the kernel when the
// process ends however it ended: each attachment is a link held by the process.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/bpf/divert_judgement.h"

struct veq_divert;
struct ring_buffer;

namespace veq::kit {

class TDivertProgram {
 public:
  // Loads the programs with the mark they give and follows the processes from now on. Throws
  // std::runtime_error saying why the kernel cannot do it here (a missing capability, a kernel
  // too old or without BTF).
  explicit TDivertProgram(std::uint32_t mark);
  ~TDivertProgram();
  TDivertProgram(const TDivertProgram&) = delete;
  TDivertProgram& operator=(const TDivertProgram&) = delete;

  // From now on the TCP and UDP sockets made under the cgroup v2 folder, in the network namespace
  // this was made in, by processes not judged unlisted carry the mark. Throws std::runtime_error
  // saying why not.
  void MarkSocketsUnder(const std::string& cgroupFolder);

  // False when the map refused it (full).
  bool Set(std::uint32_t processId, veq_judgement judgement);
  // The judgement the map holds; -1 when it holds none.
  int Get(std::uint32_t processId) const;

  // Readable when processes wait for a judgement.
  int WaitingDescriptor() const;
  // Calls `each` for every process the kernel asked about since the last call.
  void TakeWaiting(const std::function<void(std::uint32_t)>& each);
  // How many questions the kernel could not ask (its buffer was full): when it grows, every
  // process should be judged again.
  std::uint64_t Lost() const;

 private:
  veq_divert* skeleton_ = nullptr;  // its links too
  ring_buffer* waiting_ = nullptr;
  std::function<void(std::uint32_t)> each_;  // TakeWaiting's, while it runs
};

}  // namespace veq::kit
