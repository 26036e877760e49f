#pragma once
// Transparent mode's judgement of the machine's processes: whether the rules may filter a
// process's connections (its program's path against the rules' process names), written into the
// kernel's map, so that only those processes' sockets carry the divert mark and reach the kit.
// Every process is judged at the start and again after each change of the rules; one that runs
// another program as soon as the kernel reports it (it is diverted meanwhile); a child has its
// parent's judgement until then. The kit's own process is never diverted. A thread of its own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace veq::kit {

class TDivertProgram;

class TProcessJudge {
 public:
  // True when the rules may filter a program run from the path.
  using TMayFilter = std::function<bool(const std::string& path)>;

  // Judges every process, then marks the sockets made under the cgroup v2 folder (empty: the
  // root of the hierarchy, found in the mount table). Throws std::runtime_error saying why the
  // kernel cannot do it here.
  TProcessJudge(const std::string& cgroupFolder, std::uint32_t mark, TMayFilter mayFilter);
  // The marking stops.
  ~TProcessJudge();
  TProcessJudge(const TProcessJudge&) = delete;
  TProcessJudge& operator=(const TProcessJudge&) = delete;

  // Judges every process again soon, on the judge's thread (the rules changed).
  void JudgeAll();

 private:
  void Run();
  void JudgeEveryProcess();
  void Judge(std::uint32_t processId);

  const TMayFilter mayFilter_;
  std::unique_ptr<TDivertProgram> program_;
  std::uint64_t lost_ = 0;
  std::atomic<bool> again_{false};
  int wake_ = -1;  // an eventfd: judge again, or stop
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace veq::kit
