#pragma once
// A logger that a host sets when it starts and clears when it stops, while other threads log
// through it: nothing is logged while none is set, and a failing logger never fails its caller.

#include <mutex>
#include <string_view>

#include "foundation/log.h"

namespace veq {

class TLogSlot {
 public:
  // A null logger clears it.
  void Set(ILogPtr log);
  void Warning(std::string_view text) noexcept;

 private:
  std::mutex lock_;  // held only to copy the pointer
  ILogPtr log_;
};

}  // namespace veq
