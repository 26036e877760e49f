/*
 * Runs the host as a child process with one pipe to its input and one from its output. The
 * caller's thread writes commands, while a reader thread logs the output, splits it into lines and
 * sorts them into messages, thread counts, the unload mark and other text. The lock guards those
 * results, and the condition variable wakes waiters on each line and at the end of output. Closing
 * the input asks the host to exit, and that must come before the reader is joined.
 */
#include "tests/e2e/support/core_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "foundation/system/spawn.h"

namespace veq::test {

CoreProcess::CoreProcess(const std::string& host, const std::string& library,
                         const std::string& folder)
    : logPath_(folder + "corehost.out") {
  int input[2];
  int output[2];
  // Close-on-exec keeps these descriptors out of other programs started meanwhile. A stray copy of
  // the input's write end would keep the host from seeing end of input.
  if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("core process: no pipe");
  if (::pipe2(output, O_CLOEXEC) != 0) {
    for (const int fd : input) ::close(fd);
    throw std::runtime_error("core process: no pipe");
  }
  // The host's ends are closed here after the spawn, because the reader gets end of file only when
  // no write end of the output pipe is left open.
  pid_ = SpawnProcess({host, library}, folder, output[1], std::nullopt, input[0]);
  ::close(input[0]);
  ::close(output[1]);
  input_ = input[1];
  if (pid_ < 0) {
    ::close(input_);
    ::close(output[0]);
    throw std::runtime_error("core process: the host does not start");
  }
  reader_ = std::thread([this, fd = output[0]] { Read(fd); });
}

CoreProcess::~CoreProcess() {
  if (Finish(std::chrono::seconds(60)) == -1 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    WaitForExit(pid_, -1);
  }
  reader_.join();
}

void CoreProcess::Read(int fd) {
  std::ofstream log(logPath_, std::ios::binary);
  std::string pending;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    log.write(buffer, got);
    log.flush();
    pending.append(buffer, static_cast<std::size_t>(got));
    // One read may hold several lines or part of one: after "a\nb" the line "a" is handled and "b"
    // stays pending for the next read.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // With exceptions off, text that isn't JSON gives a discarded value, which is no object and
      // so lands in the other output.
      const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
      std::lock_guard guard(lock_);
      if (parsed.is_object() && parsed.contains("command")) {
        messages_.push_back(
            {parsed["command"].get<std::string>(), parsed["data"].get<std::string>()});
      } else if (parsed.is_object() && parsed.contains("threads")) {
        threadCounts_.push_back(parsed["threads"].get<std::size_t>());
      } else if (parsed.is_object() && parsed.contains("unloaded")) {
        unloaded_ = true;
      } else {
        other_ += line + "\n";
      }
      changed_.notify_all();
    }
  }
  ::close(fd);
  // A last line without a newline is kept too, and the end flag releases waiters whose answer can
  // no longer come.
  std::lock_guard guard(lock_);
  other_ += pending;
  ended_ = true;
  changed_.notify_all();
}

void CoreProcess::Send(const std::string& command, const std::string& data) {
  std::string line = data.empty() ? command : command + "\t" + data;
  line += "\n";
  for (std::size_t sent = 0; sent < line.size() && input_ >= 0;) {
    const ssize_t n = ::write(input_, line.data() + sent, line.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

std::optional<CoreMessage> CoreProcess::WaitFor(
    const std::function<bool(const CoreMessage&)>& match, std::chrono::milliseconds timeout,
    std::size_t from) {
  std::unique_lock guard(lock_);
  std::optional<CoreMessage> found;
  // Each wake scans again from `from`. The predicate runs under the lock, so `match` must not call
  // back into methods that take it.
  changed_.wait_for(guard, timeout, [&] {
    for (std::size_t i = from; i < messages_.size(); ++i) {
      if (match(messages_[i])) {
        found = messages_[i];
        return true;
      }
    }
    return ended_;
  });
  return found;
}

std::optional<CoreMessage> CoreProcess::WaitFor(const std::string& command,
                                                std::chrono::milliseconds timeout,
                                                std::size_t from) {
  return WaitFor([&](const CoreMessage& message) { return message.Command == command; }, timeout,
                 from);
}

std::vector<CoreMessage> CoreProcess::Messages() const {
  std::lock_guard guard(lock_);
  return messages_;
}

std::optional<std::size_t> CoreProcess::ThreadCount(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  const std::size_t before = threadCounts_.size();
  // Unlocked while sending, so that the reader can go on draining output if the write blocks. With
  // two counts already held, the answer is the one at index 2.
  guard.unlock();
  Send("#threads");
  guard.lock();
  if (!changed_.wait_for(guard, timeout, [&] { return threadCounts_.size() > before || ended_; }) ||
      threadCounts_.size() == before) {
    return std::nullopt;
  }
  return threadCounts_[before];
}

int CoreProcess::Finish(std::chrono::milliseconds timeout) {
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
  if (pid_ > 0 && exitCode_ == -1) {
    exitCode_ = WaitForExit(pid_, static_cast<int>(timeout.count()));
    // Forgetting the reaped process keeps the destructor from signalling its id, and later calls
    // return the stored exit code.
    if (exitCode_ != -1) pid_ = -1;
  }
  return exitCode_;
}

bool CoreProcess::Unloaded() const {
  std::lock_guard guard(lock_);
  return unloaded_;
}

std::string CoreProcess::OtherOutput() const {
  std::lock_guard guard(lock_);
  return other_;
}

}  // namespace veq::test
