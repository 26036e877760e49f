#include "http/messages/message_log.h"

#include <mutex>

#include "foundation/exceptions.h"

namespace veq {
namespace {

std::mutex gLock;  // held only to copy the pointer
ILogPtr gLog;

ILogPtr Current() {
  std::lock_guard guard(gLock);
  return gLog;
}

}  // namespace

void THttpMessageLog::Set(ILogPtr log) {
  std::lock_guard guard(gLock);
  gLog = std::move(log);
}

void THttpMessageLog::Warning(std::string_view text) noexcept {
  try {
    if (const ILogPtr log = Current()) log->Warning(text);
  } catch (...) {  // a failing logger must not turn a degraded message into a failed one
  }
}

std::string THttpMessageLog::Describe(const std::exception& error) {
  return std::string("(") + ExceptionClassName(error) + ": " + error.what() + ")";
}

}  // namespace veq
