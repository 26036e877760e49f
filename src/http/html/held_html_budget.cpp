/*
 * Counts the bytes that streamed edits hold, per user and in total, and decides which shares
 * pause, resume or end. A share reports its size through Hold, which updates the sums, surveys the
 * user's running shares when over the limit and lets Waits judge the reporting share. Decisions
 * are made under lock_ and collected as numbered orders; CarryOut runs them after lock_ is
 * released. Hold, Close and EndOverdue each end overdue waits before they look for shares to
 * resume.
 */
#include "http/html/held_html_budget.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace veq {

namespace {

std::atomic<THeldHtmlBudget*> gReplacement{nullptr};

// How often pieces look at the waits when nothing gave bytes back: overdue pages, idle shares.
constexpr std::chrono::milliseconds kLookEvery{250};

}  // namespace

// Where a share's orders are carried out: one at a time, the newest decision winning.
struct THeldHtmlBudget::TSwitch {
  std::recursive_mutex lock;  // a control may reach the budget again on the same thread
  // Order numbers start at 1, so the first order of a share passes the test against 0.
  std::uint64_t carried = 0;
  TControl control;
};

// The switch's lock stays held through the callback, so two threads cannot mix a pause and a
// resume of one share. The order owns its switch, so it can still be carried out after its share
// is gone.
void THeldHtmlBudget::TOrder::Carry() const {
  const std::lock_guard guard(target->lock);
  if (sequence <= target->carried) return;  // a later decision overtook it
  target->carried = sequence;
  const TControl& control = target->control;
  switch (act) {
    case TAct::Pause:
    case TAct::Resume:
      if (control.pause) control.pause(act == TAct::Pause);
      break;
    case TAct::End:
      if (control.end) control.end();
      break;
  }
}

THeldHtmlBudget::THeldHtmlBudget(std::int64_t limit, TClock clock)
    : limit_(limit), clock_(std::move(clock)) {}

THeldHtmlBudget& THeldHtmlBudget::Process() {
  if (THeldHtmlBudget* replacement = gReplacement.load()) return *replacement;
  static THeldHtmlBudget budget(kUserLimit);
  return budget;
}

THeldHtmlBudget* THeldHtmlBudget::ReplaceProcess(THeldHtmlBudget* budget) {
  return gReplacement.exchange(budget);
}

THeldHtmlBudget::TSharePtr THeldHtmlBudget::Open(TUser user) {
  return std::make_shared<TShare>(*this, user);
}

std::int64_t THeldHtmlBudget::Held() const {
  const std::lock_guard guard(lock_);
  return held_;
}

int THeldHtmlBudget::PausedCount() const {
  const std::lock_guard guard(lock_);
  return static_cast<int>(paused_);
}

void THeldHtmlBudget::SetCarrier(std::function<void(TOrder)> carrier) {
  const std::lock_guard guard(lock_);
  carrier_ = std::move(carrier);
}

std::chrono::steady_clock::time_point THeldHtmlBudget::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// The share keeps a reference to the budget and the budget a pointer to entry_, so the budget must
// outlive its shares and a share cannot be copied.
THeldHtmlBudget::TShare::TShare(THeldHtmlBudget& budget, TUser user) : budget_(budget) {
  entry_.control = std::make_shared<TSwitch>();
  budget_.Join(entry_, user);
}

THeldHtmlBudget::TShare::~TShare() { budget_.Close(entry_); }

void THeldHtmlBudget::TShare::SetControl(TControl control) {
  {
    const std::lock_guard guard(entry_.control->lock);
    entry_.control->control = std::move(control);
  }
  // Until this is set, Hold passes mayPause as false and the share is never chosen to wait.
  controlled_ = true;
}

void THeldHtmlBudget::Join(TEntry& entry, TUser user) {
  const std::lock_guard guard(lock_);
  entry.lastSent = Now();
  // An unordered_map keeps its elements in place when it grows, so this pointer stays good until
  // the user's last share closes.
  entry.user = &users_[user];
  ++entry.user->shares;
  entries_.push_back(&entry);
}

// Takes the new size, not a difference: going from 300 to 100 adds -200 to both sums. The caller
// holds lock_.
void THeldHtmlBudget::Count(TEntry& entry, std::int64_t bytes) {
  const std::int64_t change = bytes - entry.held;
  held_ += change;
  entry.user->held += change;
  entry.held = bytes;
}

void THeldHtmlBudget::Hold(TEntry& entry, std::int64_t bytes, bool mayPause) {
  TOrders orders;
  {
    const std::lock_guard guard(lock_);
    // An ended share was counted down to 0; a late piece must not add its bytes again.
    if (entry.ended) return;
    const auto now = Now();
    // Has to be read before Count overwrites the old size.
    const bool gave = bytes < entry.held;
    Count(entry, bytes);
    entry.lastSent = now;
    entry.mayPause = mayPause;
    if (entry.user->held > limit_ && mayPause && !entry.paused && bytes > 0) {
      // The survey walks every share, so it runs only past the limit. lastSent is already renewed,
      // which makes this entry one of the running.
      Survey(*entry.user, now);
      if (Waits(entry)) {
        entry.paused = true;
        entry.pausedAt = now;
        ++paused_;
        ++entry.user->paused;
        Order(orders, entry, TOrder::TAct::Pause);
      }
    }
    if (paused_ > 0 && (gave || now >= nextLook_)) {
      nextLook_ = now + kLookEvery;
      Overdue(now, orders);
      Resumable(now, orders);
    }
  }
  // lock_ is not recursive and a control may call back into the budget, so orders run outside the
  // block.
  CarryOut(orders);
}

void THeldHtmlBudget::Close(TEntry& entry) {
  TOrders orders;
  {
    const std::lock_guard guard(lock_);
    // The bytes go first, so that Resumable below judges the remaining pages without them.
    Count(entry, 0);
    std::erase(entries_, &entry);
    // Every pause ends: a share that goes while paused reads on.
    if (entry.paused) {
      --paused_;
      --entry.user->paused;
      Order(orders, entry, TOrder::TAct::Resume);
    }
    --entry.user->shares;
    // This may free the record entry.user points to. The entry has left entries_, so nothing below
    // follows that pointer.
    std::erase_if(users_, [](const auto& item) { return item.second.shares == 0; });
    const auto now = Now();
    Overdue(now, orders);
    Resumable(now, orders);
  }
  CarryOut(orders);
}

void THeldHtmlBudget::EndOverdue() {
  TOrders orders;
  {
    const std::lock_guard guard(lock_);
    const auto now = Now();
    Overdue(now, orders);
    Resumable(now, orders);
  }
  CarryOut(orders);
}

void THeldHtmlBudget::Survey(TUserPages& user, std::chrono::steady_clock::time_point now) const {
  user.running = user.pausable = user.pausableCount = 0;
  for (const TEntry* entry : entries_) {
    if (entry->user != &user || entry->paused || now - entry->lastSent >= kIdleAfter) continue;
    user.running += entry->held;
    if (!entry->mayPause) continue;
    user.pausable += entry->held;
    ++user.pausableCount;
  }
}

bool THeldHtmlBudget::Waits(const TEntry& entry) const {
  const TUserPages& user = *entry.user;
  if (user.held <= limit_) return false;
  // The survey counts a running entry among the running; a paused one is judged as if it ran.
  const std::int64_t own = entry.paused ? 0 : entry.held;
  if (user.running - own <= 0) return false;
  // It holds at least the mean of the user's running pages that may pause.
  const std::int64_t sum = user.pausable + (entry.paused ? entry.held : 0);
  const std::int64_t count = user.pausableCount + (entry.paused ? 1 : 0);
  // The mean is compared by multiplying, which loses nothing to rounding. With three running pages
  // that may pause, holding 60, 30 and 20, the sum is 110: 60 * 3 = 180 waits, 30 * 3 = 90 does
  // not.
  return entry.held * count >= sum;
}

void THeldHtmlBudget::Order(TOrders& orders, TEntry& entry, TOrder::TAct act) {
  orders.push_back({entry.control, act, ++sequence_});
}

void THeldHtmlBudget::Overdue(std::chrono::steady_clock::time_point now, TOrders& orders) {
  if (paused_ == 0) return;
  for (TEntry* entry : entries_) {
    if (!entry->paused || now - entry->pausedAt < kWaitLimit) continue;
    entry->paused = false;
    // The entry stays in entries_ until its share closes; this flag makes further Hold calls do
    // nothing.
    entry->ended = true;
    --paused_;
    --entry->user->paused;
    Count(*entry, 0);
    Order(orders, *entry, TOrder::TAct::End);
  }
}

void THeldHtmlBudget::Resumable(std::chrono::steady_clock::time_point now, TOrders& orders) {
  if (paused_ == 0) return;
  std::vector<TEntry*> paused;
  for (TEntry* entry : entries_) {
    if (entry->paused) paused.push_back(entry);
  }
  // Smallest first, since each page resumed below can keep the larger ones waiting.
  std::sort(paused.begin(), paused.end(),
            [](const TEntry* a, const TEntry* b) { return a->held < b->held; });
  for (auto& [id, user] : users_) {
    if (user.paused > 0) Survey(user, now);
  }
  for (TEntry* entry : paused) {
    // Under a limit of 100 with paused pages of 40 and 70 and none running, the 40 resumes and
    // running becomes 40. The 70 then stays paused, as 110 is still over the limit.
    TUserPages& user = *entry->user;
    // With none of its user's running pages to give bytes back, the smallest reads on.
    if (user.running > 0 && user.held > limit_) continue;
    entry->paused = false;
    // Without a fresh time, a page paused for longer than kIdleAfter would count as idle as soon
    // as it resumed.
    entry->lastSent = now;
    --paused_;
    --user.paused;
    user.running += entry->held;
  }
  for (TEntry* entry : paused) {
    if (!entry->paused) Order(orders, *entry, TOrder::TAct::Resume);
  }
}

void THeldHtmlBudget::CarryOut(const TOrders& orders) const {
  if (orders.empty()) return;
  std::function<void(TOrder)> carrier;
  {
    const std::lock_guard guard(lock_);
    // Copied so that the carrier is called without lock_ held.
    carrier = carrier_;
  }
  for (const TOrder& order : orders) {
    if (carrier) {
      carrier(order);
    } else {
      order.Carry();
    }
  }
}

}  // namespace veq
