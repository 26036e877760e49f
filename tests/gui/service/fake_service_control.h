#pragma once
// A service-control back end with a state the test sets; Start moves a stopped service to
// running unless told it will not start.

#include <sys/types.h>

#include "platform/services/service_control.h"

namespace veq::test {

class FakeServiceControl : public IServiceControl {
 public:
  TServiceState State() override { return state; }
  pid_t MainPid() override { return state == TServiceState::Active ? 1234 : 0; }
  bool Start() override {
    ++starts;
    if (state == TServiceState::Inactive && startable) {
      state = TServiceState::Active;
      failed = false;
    }
    return state == TServiceState::Active;
  }
  bool Stop() override {
    if (state == TServiceState::Active) state = TServiceState::Inactive;
    return state != TServiceState::Active;
  }
  bool Enable() override { return true; }
  bool Disable() override { return true; }
  bool Delete() override { return Stop(); }
  TServiceMainStatus MainStatus() override { return mainStatus; }
  bool Failed() override { return failed; }

  TServiceState state = TServiceState::Inactive;
  bool startable = true;
  bool failed = false;  // the last run crashed
  int starts = 0;
  TServiceMainStatus mainStatus;
};

}  // namespace veq::test
