#pragma once
// An installation's answer once the owners' jobs it started are done, as the install step waits.

#include "platform/browsers/browser_utils.h"

namespace veq::test {

inline bool Awaited(bool installed) {
  TBrowserUtils::AwaitNewDatabasesPass();
  return installed;
}

}  // namespace veq::test
