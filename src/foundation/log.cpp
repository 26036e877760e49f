#include "foundation/log.h"

#include <atomic>

namespace veq {
namespace {

std::atomic<std::shared_ptr<const LogHook::TProcedure>> gHook;

}  // namespace

LogHook::TProcedure LogHook::Set(TProcedure hook) {
  const std::shared_ptr<const TProcedure> previous =
      gHook.exchange(hook ? std::make_shared<const TProcedure>(std::move(hook)) : nullptr);
  return previous ? *previous : TProcedure();
}

void LogHook::Clear() { gHook.store(nullptr); }

void LogHook::Call(std::string_view status, std::string_view msg) noexcept {
  const std::shared_ptr<const TProcedure> hook = gHook.load();
  if (!hook) return;
  try {
    (*hook)(status, msg);
  } catch (...) {  // logging never raises to its caller
  }
}

}  // namespace veq
