#pragma once
// The end-to-end test's driver runs on a thread of its own while the desktop program's event loop
// owns the main thread: these run work on the main thread and wait for it, and poll the windows
// there until a condition holds or a bounded wait ends.

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace veq::test {

// Set by the application's start-up hook once the desktop program's QApplication exists.
inline std::atomic<QCoreApplication*> gApplication = nullptr;

// Runs `work` on the main thread and returns its result.
template <typename Work>
auto OnMain(Work work) -> decltype(work()) {
  using Result = decltype(work());
  if constexpr (std::is_void_v<Result>) {
    QMetaObject::invokeMethod(gApplication.load(), work, Qt::BlockingQueuedConnection);
  } else {
    Result result{};
    QMetaObject::invokeMethod(
        gApplication.load(), [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
  }
}

// Asks `done` on the main thread every 20 ms; false when it has not held within `limit`.
inline bool AwaitOnMain(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (OnMain(done)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The same off the main thread, for what the test reads from files and processes.
inline bool Await(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace veq::test
