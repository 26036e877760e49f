#include "foundation/log_slot.h"

#include <utility>

namespace veq {

void TLogSlot::Set(ILogPtr log) {
  std::lock_guard guard(lock_);
  log_ = std::move(log);
}

void TLogSlot::Warning(std::string_view text) noexcept {
  try {
    ILogPtr log;
    {
      std::lock_guard guard(lock_);
      log = log_;
    }
    if (log) log->Warning(text);
  } catch (...) {  // a failing logger must not fail the work it reports on
  }
}

}  // namespace veq
