#pragma once
// Transparent mode's divert: which processes' connections reach the kit. The whole contract:
//
// - A process is listed when the rules may filter its redirected TCP connections
//   (TRuleTable::ProgramList); the sockets a listed process makes carry the divert mark, and the
//   kit's nftables table diverts those alone. An unlisted process's connections never meet the
//   kit.
// - The kernel judges, as the process starts (divert.bpf.c): at exec, by the program it runs as,
//   the file executed or a listed script's path as given to exec (its interpreter is the file
//   executed); a listed process stays listed, as what listed it, across its own execs (a listed
//   wrapper's program is listed) and in its children. No thread of the kit is on the way from a
//   new program's start to its first connection, and no process waits for a judgement.
// - A judgement lasts as long as the process: until its last thread ends. A process the kernel
//   holds none for (started before the kit, or beyond the store, which says so once) is judged by
//   its executable.
// - The kit gives the kernel the list's files by identity (listed_files.h), in step with the rules
//   and with the files themselves. A rule that names its program by a pattern lists every program
//   the rules name no file of.
// - The kit's own process is never listed; sockets of other network namespaces are never marked.
// - Apart from the divert, and with transparent mode off too, the kernel notes who makes each
//   TCP connection to the kit's ports as it is made (connection_owners.h), so that the kit reads
//   a connection's owner when it accepts it, whether or not the client is still there.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kit/rules/rule_table.h"

namespace veq::kit {

class TDivertKernel;
class TListedFiles;

class TDivert {
 public:
  using TList = std::function<TProgramList()>;

  // How many processes the kernel's store holds by default: the machine's possible process ids,
  // up to a bound that keeps the store small.
  static std::uint32_t DefaultStore();

  // Gives the kernel the list, then marks the listed processes' sockets made under the cgroup v2
  // folder (empty: the root of the hierarchy, found in the mount table). Throws
  // std::runtime_error saying why the kernel cannot do it here.
  TDivert(const std::string& cgroupFolder, std::uint32_t mark, TList list,
          std::uint32_t store = DefaultStore());
  // The marking stops.
  ~TDivert();
  TDivert(const TDivert&) = delete;
  TDivert& operator=(const TDivert&) = delete;

  // The rules changed: the kernel has the list read again when this returns.
  void Relist();

  // The list's path of the program a process is listed as (a script's, or the wrapper's that ran
  // its program); empty when it is not listed as a program the list names, or no divert runs.
  static std::string ListedProgram(std::uint32_t processId);

 private:
  void Run();
  void Apply();
  void TakeNotices();

  const TList list_;
  std::unique_ptr<TDivertKernel> kernel_;
  std::unique_ptr<TListedFiles> files_;
  std::mutex filesLock_;  // the files, which the thread, Relist and ListedProgram share
  bool toldFull_ = false;
  bool toldList_ = false;
  int wake_ = -1;  // an eventfd: stop
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace veq::kit
