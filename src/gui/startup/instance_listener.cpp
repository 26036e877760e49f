#include "gui/startup/instance_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "platform/single_instance.h"

namespace veq {

std::unique_ptr<QObject> ListenForProbes(const TSingleInstance& instance) {
  const int listener = instance.Handle();
  auto notifier = std::make_unique<QSocketNotifier>(listener, QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [listener] {
    const int peer = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer >= 0) close(peer);
  });
  return notifier;
}

}  // namespace veq
