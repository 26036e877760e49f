#pragma once
// Tells systemd about a Type=notify service, without libsystemd: one datagram of "KEY=value" lines
// to $NOTIFY_SOCKET ("@" starts an abstract name). Nothing happens when the variable is unset.

#include <string_view>

namespace veq {

void NotifyServiceManager(std::string_view state);

}  // namespace veq
