#include "http/html/held_html_budget.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace veq {

namespace {

std::atomic<THeldHtmlBudget*> gReplacement{nullptr};

}  // namespace

THeldHtmlBudget& THeldHtmlBudget::Process() {
  if (THeldHtmlBudget* replacement = gReplacement.load()) return *replacement;
  static THeldHtmlBudget budget(kProcessLimit);
  return budget;
}

THeldHtmlBudget* THeldHtmlBudget::ReplaceProcess(THeldHtmlBudget* budget) {
  return gReplacement.exchange(budget);
}

THeldHtmlBudget::TSharePtr THeldHtmlBudget::Open(std::function<void()> resume) {
  return std::make_shared<TShare>(*this, std::move(resume));
}

std::int64_t THeldHtmlBudget::Held() const {
  const std::lock_guard guard(lock_);
  return held_;
}

THeldHtmlBudget::TShare::TShare(THeldHtmlBudget& budget, std::function<void()> resume)
    : budget_(budget) {
  entry_.resume = std::move(resume);
  const std::lock_guard guard(budget_.lock_);
  budget_.entries_.push_back(&entry_);
}

THeldHtmlBudget::TShare::~TShare() { budget_.Close(entry_); }

bool THeldHtmlBudget::Hold(TEntry& entry, std::int64_t bytes, bool mayPause) {
  std::vector<std::function<void()>> resumed;
  bool pause = false;
  {
    const std::lock_guard guard(lock_);
    held_ += bytes - entry.held;
    entry.held = bytes;
    entry.mayPause = mayPause;
    if (held_ > limit_ && mayPause && !entry.paused && bytes > 0) {
      // The mean is of the running shares that may pause.
      std::int64_t running = 0;
      std::int64_t others = 0;
      std::int64_t count = 0;
      for (const TEntry* other : entries_) {
        if (other->paused || other->held == 0) continue;
        if (other != &entry) others += other->held;
        if (!other->mayPause) continue;
        running += other->held;
        ++count;
      }
      // Those holding most wait for the others, as long as some other will give bytes back.
      pause = others > 0 && bytes * count >= running;
      entry.paused = pause;
      if (pause) ++paused_;
    }
    if (!pause) resumed = TakeResumable();
  }
  for (const auto& resume : resumed) resume();
  return pause;
}

void THeldHtmlBudget::Close(TEntry& entry) {
  std::vector<std::function<void()>> resumed;
  {
    const std::lock_guard guard(lock_);
    held_ -= entry.held;
    std::erase(entries_, &entry);
    if (entry.paused) --paused_;
    resumed = TakeResumable();
    // Every pause ends: a share that goes while paused reads on.
    if (entry.paused && entry.resume) resumed.push_back(entry.resume);
  }
  for (const auto& resume : resumed) resume();
}

std::vector<std::function<void()>> THeldHtmlBudget::TakeResumable() {
  if (paused_ == 0) return {};
  std::vector<TEntry*> paused;
  bool runningHolds = false;
  for (TEntry* entry : entries_) {
    if (entry->paused) {
      paused.push_back(entry);
    } else if (entry->held > 0) {
      runningHolds = true;
    }
  }
  std::vector<std::function<void()>> resumed;
  bool resumedAny = false;
  std::sort(paused.begin(), paused.end(),
            [](const TEntry* a, const TEntry* b) { return a->held < b->held; });
  for (TEntry* entry : paused) {
    // The sum, paused shares and all, under the budget; or the smallest, when nothing running
    // could make room. Leaving the paused shares out would let each round of resumes add up to
    // the budget again while none gives anything back.
    if (held_ > limit_ && (runningHolds || resumedAny)) break;
    entry->paused = false;
    --paused_;
    resumedAny = true;
    if (entry->resume) resumed.push_back(entry->resume);
    runningHolds = runningHolds || entry->held > 0;
  }
  return resumed;
}

}  // namespace veq
