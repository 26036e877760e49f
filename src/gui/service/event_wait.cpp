#include "gui/service/event_wait.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "gui/seams/clock.h"

namespace veq {

void WaitWithEvents(int milliseconds) {
  constexpr int kStepMs = 50;
  const auto until = Now() + std::chrono::milliseconds(milliseconds);
  while (Now() < until) {
    QEventLoop loop;
    QTimer::singleShot(kStepMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

}  // namespace veq
