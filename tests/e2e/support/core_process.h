#pragma once
// The core library in a process of its own, through its exports: veq_corehost loads it, the test
// sends commands on the host's input and reads each callback message back as it comes. Every wait
// is bounded. Lines that are not messages (the sanitizers' reports) are kept apart.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veq::test {

struct CoreMessage {
  std::string Command;
  std::string Data;
};

class CoreProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `host` on `library` with the caller's environment; the host's output goes to a file in
  // `folder` (ending with "/") as well.
  CoreProcess(const std::string& host, const std::string& library, const std::string& folder);
  // Ends the input and waits for the host, killing it when it hangs.
  ~CoreProcess();
  CoreProcess(const CoreProcess&) = delete;
  CoreProcess& operator=(const CoreProcess&) = delete;

  // One command, with its data as JSON text (or nothing).
  void Send(const std::string& command, const std::string& data = {});
  // The first message from index `from` on that satisfies `match`, waiting up to `timeout`.
  std::optional<CoreMessage> WaitFor(const std::function<bool(const CoreMessage&)>& match,
                                     std::chrono::milliseconds timeout, std::size_t from = 0);
  std::optional<CoreMessage> WaitFor(const std::string& command, std::chrono::milliseconds timeout,
                                     std::size_t from = 0);
  std::vector<CoreMessage> Messages() const;
  // The process's thread count, asked through the host.
  std::optional<std::size_t> ThreadCount(std::chrono::milliseconds timeout);
  // Ends the input and waits up to `timeout` for the host's exit; its exit code, -1 on time-out.
  int Finish(std::chrono::milliseconds timeout);
  // Whether the host reported the library unloaded.
  bool Unloaded() const;
  // The lines that were neither messages nor the host's own reports.
  std::string OtherOutput() const;

 private:
  void Read(int fd);

  pid_t pid_ = -1;
  int input_ = -1;
  int exitCode_ = -1;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<CoreMessage> messages_;
  std::vector<std::size_t> threadCounts_;
  bool unloaded_ = false;
  bool ended_ = false;
  std::string other_;
  std::string logPath_;
  std::thread reader_;
};

}  // namespace veq::test
