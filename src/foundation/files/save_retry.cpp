/*
 * Keeps one entry per file whose save failed, with its latest save function, reason and next due
 * time. Failed adds or updates it, Saved erases it, and RetryDue and Flush run copies of the
 * functions. FLock is not recursive and those functions report back through Failed or Saved, so
 * they run unlocked, as do the events.
 */
#include "foundation/files/save_retry.h"

namespace veq {

TSaveRetry::TSaveRetry(TClock clock)
    : FClock(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

void TSaveRetry::SetClock(TClock clock) {
  std::lock_guard lock(FLock);
  FClock = std::move(clock);
}

void TSaveRetry::Failed(const std::string& file, const std::string& reason, TSave save) {
  bool first;
  {
    std::lock_guard lock(FLock);
    TEntry& entry = FEntries[file];
    // Saved erases the entry, so a failure after a success counts as the first again and raises
    // OnFailed.
    first = entry.failures == 0;
    ++entry.failures;
    entry.save = std::move(save);
    entry.reason = reason;
    entry.due = FClock() + kBackoff.Delay(entry.failures);
  }
  if (first && OnFailed) OnFailed(file, reason);
}

void TSaveRetry::Saved(const std::string& file) {
  bool kept;
  {
    std::lock_guard lock(FLock);
    kept = FEntries.erase(file) != 0;
  }
  if (kept && OnSaved) OnSaved(file);
}

std::vector<TSaveRetry::TSave> TSaveRetry::TakeDue(bool all) {
  std::lock_guard lock(FLock);
  const auto now = FClock();
  std::vector<TSave> due;
  for (auto& [file, entry] : FEntries) {
    if (!all && entry.due > now) continue;
    due.push_back(entry.save);
    entry.due = now + kBackoff.Delay(entry.failures + 1);
  }
  return due;
}

void TSaveRetry::RetryDue() {
  for (const TSave& save : TakeDue(false)) save();
}

std::vector<std::pair<std::string, std::string>> TSaveRetry::Flush() {
  for (const TSave& save : TakeDue(true)) save();
  // Locked only now, so that the list shows what the saves above reported.
  std::lock_guard lock(FLock);
  std::vector<std::pair<std::string, std::string>> unsaved;
  for (const auto& [file, entry] : FEntries) unsaved.emplace_back(file, entry.reason);
  return unsaved;
}

bool TSaveRetry::Pending() const {
  std::lock_guard lock(FLock);
  return !FEntries.empty();
}

}  // namespace veq
