#include "platform/certs/trust_log.h"

#include <string>
#include <utility>

#include "foundation/log_slot.h"

namespace veq {
namespace {

TLogSlot& Slot() {
  static TLogSlot slot;
  return slot;
}

}  // namespace

void TTrustLog::Set(ILogPtr log) { Slot().Set(std::move(log)); }

void TTrustLog::Warning(std::string_view text) noexcept {
  try {
    Slot().Warning("[Cert] " + std::string(text));
  } catch (...) {  // the prefix's allocation, as a failing logger, must not end the work
  }
}

}  // namespace veq
