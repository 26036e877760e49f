#pragma once
// The end-to-end test's driver runs on a thread of its own while the desktop program's event loop
// owns the main thread: these run work on the main thread and wait for it, and poll the windows
// there until a condition holds or a bounded wait ends. A program that ends early (another copy
// held the single-instance name, say) ends each wait at once with a fatal failure rather than
// leaving the driver waiting on a loop that no longer runs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace veq::test {

// The desktop program's QApplication while its loop may still take work; null before and after.
inline std::mutex gApplicationLock;
inline QCoreApplication* gApplication = nullptr;

// For the application's start-up hook: the application takes work until it quits or goes.
inline void NoteApplication() {
  QCoreApplication* application = QCoreApplication::instance();
  const auto gone = [] {
    std::lock_guard lock(gApplicationLock);
    gApplication = nullptr;
  };
  QObject::connect(application, &QCoreApplication::aboutToQuit, gone);
  QObject::connect(application, &QObject::destroyed, gone);
  std::lock_guard lock(gApplicationLock);
  gApplication = application;
}

inline bool ApplicationRuns() {
  std::lock_guard lock(gApplicationLock);
  return gApplication != nullptr;
}

// Thrown on the driver's thread when the program ended under a wait; RunStory records it.
struct TProgramEnded {};

// Runs `work` on the main thread and returns its result.
template <typename Work>
auto OnMain(Work work) -> decltype(work()) {
  using Result = decltype(work());
  auto done = std::make_shared<std::promise<Result>>();
  std::future<Result> result = done->get_future();
  {
    std::lock_guard lock(gApplicationLock);
    if (gApplication == nullptr) throw TProgramEnded{};
    QMetaObject::invokeMethod(
        gApplication,
        [done, work] {
          if constexpr (std::is_void_v<Result>) {
            work();
            done->set_value();
          } else {
            done->set_value(work());
          }
        },
        Qt::QueuedConnection);
  }
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (!ApplicationRuns()) throw TProgramEnded{};
  }
  return result.get();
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
