#pragma once
// An ILog that keeps what it is given, for tests that check what a component logged: the
// Error and Warning lines, and every line of every level in order. Threads may log to it at
// once.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log.h"

namespace veq::test {

class RecordingLog : public ILog {
 public:
  void Error(std::string_view msg) override { Add("ERROR", msg, true); }
  void Warning(std::string_view msg) override { Add("WARNING", msg, true); }
  void Info(std::string_view msg) override { Add("INFO", msg, false); }
  void Verbose(std::string_view msg) override { Add("VERBOSE", msg, false); }
  void NativeLog(int, std::string_view) override {}

  // The Error and Warning messages.
  std::vector<std::string> Lines() const {
    std::lock_guard guard(lock_);
    return lines_;
  }
  // Every message as "<LEVEL> <message>", LEVEL one of ERROR, WARNING, INFO, VERBOSE.
  std::vector<std::string> Entries() const {
    std::lock_guard guard(lock_);
    return entries_;
  }

 private:
  void Add(std::string_view level, std::string_view msg, bool problem) {
    std::lock_guard guard(lock_);
    if (problem) lines_.emplace_back(msg);
    entries_.push_back(std::string(level) + " " + std::string(msg));
  }

  mutable std::mutex lock_;
  std::vector<std::string> lines_;
  std::vector<std::string> entries_;
};

}  // namespace veq::test
