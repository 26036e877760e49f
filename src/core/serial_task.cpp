#include "core/serial_task.h"

#include <algorithm>

namespace veq {

TSerialTask::TSerialTask() { Start(); }

TSerialTask::~TSerialTask() { Stop(); }

bool TSerialTask::Post(const std::string& name, TJob job) {
  std::lock_guard guard(FLock);
  if (FStopped) return false;
  const auto waiting = std::find_if(FWaiting.begin(), FWaiting.end(),
                                    [&](const auto& entry) { return entry.first == name; });
  if (waiting != FWaiting.end()) {
    waiting->second = std::move(job);
  } else {
    FWaiting.emplace_back(name, std::move(job));
  }
  FChanged.notify_all();
  return true;
}

void TSerialTask::Cancel(const std::string& name) {
  std::unique_lock guard(FLock);
  std::erase_if(FWaiting, [&](const auto& entry) { return entry.first == name; });
  if (OnTaskThread()) return;
  FChanged.wait(guard, [&] { return !FBusy || FRunning != name; });
}

std::vector<std::string> TSerialTask::Stop() {
  std::lock_guard lifecycle(FLifecycleLock);
  std::vector<std::string> dropped;
  {
    std::lock_guard guard(FLock);
    FStopped = true;
    for (const auto& [name, job] : FWaiting) dropped.push_back(name);
    FWaiting.clear();
    FChanged.notify_all();
  }
  // A job that stops its own task ends the thread when it returns; Start joins it then.
  if (FThread.joinable() && !OnTaskThread()) FThread.join();
  return dropped;
}

void TSerialTask::Start() {
  std::lock_guard lifecycle(FLifecycleLock);
  {
    std::lock_guard guard(FLock);
    if (!FStopped) return;
  }
  if (FThread.joinable()) FThread.join();
  {
    std::lock_guard guard(FLock);
    FStopped = false;
  }
  FThread = std::thread([this] { Run(); });
}

bool TSerialTask::WaitIdle(std::chrono::milliseconds bound) {
  std::unique_lock guard(FLock);
  return FChanged.wait_for(guard, bound, [this] { return !FBusy && FWaiting.empty(); });
}

void TSerialTask::Run() {
  FWorker = std::this_thread::get_id();
  std::unique_lock guard(FLock);
  for (;;) {
    FChanged.wait(guard, [this] { return FStopped || !FWaiting.empty(); });
    if (FStopped) break;
    auto [name, job] = std::move(FWaiting.front());
    FWaiting.pop_front();
    FRunning = name;
    FBusy = true;
    guard.unlock();
    try {
      job();
    } catch (...) {
      // The job has logged what it could.
    }
    job = nullptr;  // what it holds goes before the task looks idle
    guard.lock();
    FBusy = false;
    FRunning.clear();
    FChanged.notify_all();
  }
  FWorker = std::thread::id();
}

}  // namespace veq
