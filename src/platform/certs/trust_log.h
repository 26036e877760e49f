#pragma once
// The one logger of the certificate stores and the users' browser databases: the core service
// sets it when it starts and clears it when it stops; none is set by default, and then nothing
// is logged. It reports what the service left alone or ended in users' homes (a file that is no
// regular file, a tool killed at its time limit), one line each, prefixed "[Cert] ".

#include <string_view>

#include "foundation/log.h"

namespace veq {

class TTrustLog {
 public:
  // A null logger clears it.
  static void Set(ILogPtr log);
  static void Warning(std::string_view text) noexcept;
};

}  // namespace veq
