#pragma once
// A crash reporter that records the messages it is given, for desktop tests.

#include <mutex>
#include <vector>

#include "gui/diagnostics/crash_reports.h"

namespace veq::test {

class FakeCrashReports : public ICrashReports {
 public:
  bool IsInitialized() override { return initialized; }
  void CaptureMessage(const TCrashMessage& message) override {
    std::lock_guard lock(lock_);
    messages.push_back(message);
  }

  bool initialized = true;
  std::vector<TCrashMessage> messages;

 private:
  std::mutex lock_;
};

}  // namespace veq::test
