#pragma once
// systemd's watchdog of the service that hosts the kit (Type=notify, WatchdogSec=): the kit's
// accepting loop pings it, so a service whose kit hangs is killed and the unit's ExecStopPost
// takes the table away. The kit arms it while it runs and disarms it when it stops, when nothing
// pings. Datagrams to $NOTIFY_SOCKET, as the service's own readiness notice; nothing happens
// where no watchdog watches this process.

#include <chrono>
#include <string>
#include <string_view>

namespace veq::kit {

class TServiceWatchdog {
 public:
  // Reads WATCHDOG_USEC, WATCHDOG_PID and NOTIFY_SOCKET.
  TServiceWatchdog();

  // How often to ping: half the watchdog's time; zero when none watches this process.
  std::chrono::microseconds Interval() const { return timeout_ / 2; }
  // The watchdog watches from now on, with its configured time, and is pinged once.
  void Arm() const;
  void Ping() const;
  // The watchdog stops watching: nothing will ping.
  void Disarm() const;

 private:
  void Send(std::string_view message) const;

  std::chrono::microseconds timeout_{0};
  std::string socket_;
};

}  // namespace veq::kit
