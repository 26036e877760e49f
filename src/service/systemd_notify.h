#pragma once
// Tells systemd that a Type=notify service is ready, without libsystemd: one "READY=1" datagram
// to $NOTIFY_SOCKET ("@" starts an abstract name). Nothing happens when the variable is unset.

namespace veq {

void NotifyServiceReady();

}  // namespace veq
