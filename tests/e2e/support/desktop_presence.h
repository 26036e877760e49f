#pragma once
// Stands in for a running desktop program: holds its single-instance name and accepts and closes
// the probes that ask whether it runs. The core puts the page scripts into pages only while one
// runs. Sends nothing over the service's pipe.

#include <thread>

#include "platform/single_instance.h"

namespace veq::test {

class DesktopPresence {
 public:
  DesktopPresence();
  ~DesktopPresence();
  DesktopPresence(const DesktopPresence&) = delete;
  DesktopPresence& operator=(const DesktopPresence&) = delete;

 private:
  TSingleInstance instance_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace veq::test
