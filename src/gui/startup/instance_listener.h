#pragma once
// Keeps the single-instance name answering for the program's life: every probe that connects
// (a second copy, the core's check that a desktop program runs) is accepted and closed at once,
// so probes never fill the listener's backlog.

#include <memory>

class QObject;

namespace veq {

class TSingleInstance;

// Serves `instance`, which must be held, on the calling thread's event loop until the returned
// object is freed.
std::unique_ptr<QObject> ListenForProbes(const TSingleInstance& instance);

}  // namespace veq
