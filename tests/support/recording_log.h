#pragma once
// An ILog that keeps the Error and Warning lines it is given, for tests that check what a
// component logged. Threads may log to it at once.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log.h"

namespace veq::test {

class RecordingLog : public ILog {
 public:
  void Error(std::string_view msg) override { Add(msg); }
  void Warning(std::string_view msg) override { Add(msg); }
  void Info(std::string_view) override {}
  void Verbose(std::string_view) override {}
  void NativeLog(int, std::string_view) override {}

  std::vector<std::string> Lines() const {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  void Add(std::string_view msg) {
    std::lock_guard guard(lock_);
    lines_.emplace_back(msg);
  }

  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace veq::test
