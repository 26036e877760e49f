#pragma once
// Stands in for a running desktop program: holds its single-instance name in the user's runtime
// folder under the test's system root (made 0700), and accepts and closes the probes that ask
// whether it runs. The core counts it as the desktop program through TESSALINE_GUI_PROGRAM,
// which names the test's own executable while the presence lives. The core puts the page
// scripts into pages only while one runs. Sends nothing over the service's pipe.

#include <memory>
#include <thread>

#include "platform/single_instance.h"
#include "tests/support/scoped_env.h"

namespace veq::test {

class DesktopPresence {
 public:
  DesktopPresence();
  ~DesktopPresence();
  DesktopPresence(const DesktopPresence&) = delete;
  DesktopPresence& operator=(const DesktopPresence&) = delete;

 private:
  std::unique_ptr<ScopedEnv> program_;
  TSingleInstance instance_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace veq::test
