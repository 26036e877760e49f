#include "http/messages/message_log.h"

#include <utility>

#include "foundation/exceptions.h"
#include "foundation/log_slot.h"

namespace veq {
namespace {

TLogSlot& Slot() {
  static TLogSlot slot;
  return slot;
}

}  // namespace

void THttpMessageLog::Set(ILogPtr log) { Slot().Set(std::move(log)); }

void THttpMessageLog::Warning(std::string_view text) noexcept { Slot().Warning(text); }

std::string THttpMessageLog::Describe(const std::exception& error) {
  return std::string("(") + ExceptionClassName(error) + ": " + error.what() + ")";
}

}  // namespace veq
