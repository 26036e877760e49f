#include "foundation/joined_threads.h"

#include <iterator>
#include <utility>

namespace veq {

void TJoinedThreads::Start(std::function<void()> work) {
  std::list<TEntry> ended;
  std::lock_guard guard(lock_);
  for (auto it = threads_.begin(); it != threads_.end();) {
    const auto next = std::next(it);
    if (it->Ended && it->Thread.get_id() != std::this_thread::get_id()) {
      ended.splice(ended.end(), threads_, it);
    }
    it = next;
  }
  for (TEntry& entry : ended) entry.Thread.join();  // past their last touch of this object
  TEntry& entry = threads_.emplace_back();
  try {
    entry.Thread = std::thread([this, &entry, work = std::move(work)]() mutable {
      work();
      work = nullptr;
      std::lock_guard ending(lock_);
      entry.Ended = true;
    });
  } catch (...) {
    threads_.pop_back();
    throw;
  }
}

void TJoinedThreads::JoinAll() {
  std::list<TEntry> joining;
  {
    std::lock_guard guard(lock_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      const auto next = std::next(it);
      if (it->Thread.get_id() != std::this_thread::get_id()) {
        joining.splice(joining.end(), threads_, it);
      }
      it = next;
    }
  }
  for (TEntry& entry : joining) entry.Thread.join();
}

}  // namespace veq
