#include "platform/certs/trust_log.h"

#include <mutex>
#include <string>

namespace veq {
namespace {

std::mutex gLock;  // held only to copy the pointer
ILogPtr gLog;

ILogPtr Current() {
  std::lock_guard guard(gLock);
  return gLog;
}

}  // namespace

void TTrustLog::Set(ILogPtr log) {
  std::lock_guard guard(gLock);
  gLog = std::move(log);
}

void TTrustLog::Warning(std::string_view text) noexcept {
  try {
    if (const ILogPtr log = Current()) log->Warning("[Cert] " + std::string(text));
  } catch (...) {  // a failing logger must not end the work it reports on
  }
}

}  // namespace veq
