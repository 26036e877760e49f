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
  std::uint64_t carried = 0;
  TControl control;
};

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
  static THeldHtmlBudget budget(kProcessLimit);
  return budget;
}

THeldHtmlBudget* THeldHtmlBudget::ReplaceProcess(THeldHtmlBudget* budget) {
  return gReplacement.exchange(budget);
}

THeldHtmlBudget::TSharePtr THeldHtmlBudget::Open(TKey key) {
  return std::make_shared<TShare>(*this, key);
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

THeldHtmlBudget::TShare::TShare(THeldHtmlBudget& budget, const TKey& key) : budget_(budget) {
  entry_.control = std::make_shared<TSwitch>();
  budget_.Join(entry_, key);
}

THeldHtmlBudget::TShare::~TShare() { budget_.Close(entry_); }

void THeldHtmlBudget::TShare::SetControl(TControl control) {
  {
    const std::lock_guard guard(entry_.control->lock);
    entry_.control->control = std::move(control);
  }
  controlled_ = true;
}

void THeldHtmlBudget::Join(TEntry& entry, const TKey& key) {
  const std::lock_guard guard(lock_);
  entry.lastSent = Now();
  entry.site = &sites_[key.site];
  entry.program = &programs_[std::to_string(key.user) + '\n' + key.program];
  entry.user = &users_[key.user];
  entry.program->user = entry.user;
  for (TGroup* group : {entry.site, entry.program, entry.user}) ++group->shares;
  entries_.push_back(&entry);
}

void THeldHtmlBudget::Count(TEntry& entry, std::int64_t bytes) {
  const std::int64_t change = bytes - entry.held;
  held_ += change;
  for (TGroup* group : {entry.site, entry.program, entry.user}) group->held += change;
  entry.held = bytes;
}

void THeldHtmlBudget::Hold(TEntry& entry, std::int64_t bytes, bool mayPause) {
  TOrders orders;
  {
    const std::lock_guard guard(lock_);
    if (entry.ended) return;
    const auto now = Now();
    const bool gave = bytes < entry.held;
    Count(entry, bytes);
    entry.lastSent = now;
    entry.mayPause = mayPause;
    const bool past = held_ > limit_ || entry.program->held > limit_ / kProgramPart ||
                      entry.user->held > limit_ / kUserPart;
    if (past && mayPause && !entry.paused && bytes > 0) {
      Survey(now);
      if (Waits(entry, false)) {
        entry.paused = true;
        entry.pausedAt = now;
        ++paused_;
        Order(orders, entry, TOrder::TAct::Pause);
      }
    }
    if (paused_ > 0 && (gave || now >= nextLook_)) {
      nextLook_ = now + kLookEvery;
      Overdue(now, orders);
      Resumable(now, orders);
    }
  }
  CarryOut(orders);
}

void THeldHtmlBudget::Close(TEntry& entry) {
  TOrders orders;
  {
    const std::lock_guard guard(lock_);
    Count(entry, 0);
    std::erase(entries_, &entry);
    // Every pause ends: a share that goes while paused reads on.
    if (entry.paused) {
      --paused_;
      Order(orders, entry, TOrder::TAct::Resume);
    }
    for (TGroup* group : {entry.site, entry.program, entry.user}) --group->shares;
    std::erase_if(sites_, [](const auto& item) { return item.second.shares == 0; });
    std::erase_if(programs_, [](const auto& item) { return item.second.shares == 0; });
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

void THeldHtmlBudget::Run(TEntry& entry) {
  running_ += entry.held;
  for (TGroup* group : {entry.site, entry.program, entry.user}) {
    group->running += entry.held;
    if (!entry.mayPause) continue;
    group->pausable += entry.held;
    ++group->pausableCount;
  }
}

void THeldHtmlBudget::Survey(std::chrono::steady_clock::time_point now) {
  const auto clear = [](auto& groups) {
    for (auto& [id, group] : groups) {
      group.active = group.running = group.pausable = group.pausableCount = 0;
      group.activePrograms = 0;
    }
  };
  clear(sites_);
  clear(programs_);
  clear(users_);
  active_ = running_ = 0;
  for (TEntry* entry : entries_) {
    if (entry->held == 0 || (!entry->paused && now - entry->lastSent >= kIdleAfter)) continue;
    active_ += entry->held;
    for (TGroup* group : {entry->site, entry->program, entry->user}) group->active += entry->held;
    if (!entry->paused) Run(*entry);
  }
  activeSites_ = 0;
  for (const auto& [id, site] : sites_) activeSites_ += site.active > 0 ? 1 : 0;
  activePrograms_ = 0;
  for (const auto& [id, program] : programs_) {
    if (program.active == 0) continue;
    ++activePrograms_;
    ++program.user->activePrograms;
  }
}

bool THeldHtmlBudget::Waits(const TEntry& entry, bool resuming) const {
  // The survey counts a running entry among the running; a paused one is judged as if it ran.
  const std::int64_t own = entry.paused ? 0 : entry.held;
  const auto othersRun = [&](const TGroup& group) { return group.running - own > 0; };
  // It holds at least the mean of the group's running pages that may pause.
  const auto leads = [&](const TGroup& group) {
    if (resuming) return true;
    const std::int64_t sum = group.pausable + (entry.paused ? entry.held : 0);
    const std::int64_t count = group.pausableCount + (entry.paused ? 1 : 0);
    return entry.held * count >= sum;
  };
  const TGroup& program = *entry.program;
  if (program.held > limit_ / kProgramPart && othersRun(program) && leads(program)) return true;
  // A user's: the pages of its programs holding at least their mean.
  const TGroup& user = *entry.user;
  if (user.held > limit_ / kUserPart && othersRun(user) &&
      program.active * user.activePrograms >= user.active && leads(program)) {
    return true;
  }
  if (active_ <= limit_ || running_ - own <= 0) return false;
  const bool siteLeads = entry.site->active * activeSites_ > limit_;
  const bool programLeads = entry.program->active * activePrograms_ > limit_;
  return siteLeads && programLeads && leads(*entry.site);
}

void THeldHtmlBudget::Order(TOrders& orders, TEntry& entry, TOrder::TAct act) {
  orders.push_back({entry.control, act, ++sequence_});
}

void THeldHtmlBudget::Overdue(std::chrono::steady_clock::time_point now, TOrders& orders) {
  if (paused_ == 0) return;
  for (TEntry* entry : entries_) {
    if (!entry->paused || now - entry->pausedAt < kWaitLimit) continue;
    entry->paused = false;
    entry->ended = true;
    --paused_;
    Count(*entry, 0);
    Order(orders, *entry, TOrder::TAct::End);
  }
}

void THeldHtmlBudget::Resumable(std::chrono::steady_clock::time_point now, TOrders& orders) {
  if (paused_ == 0) return;
  Survey(now);
  std::vector<TEntry*> paused;
  for (TEntry* entry : entries_) {
    if (entry->paused) paused.push_back(entry);
  }
  std::sort(paused.begin(), paused.end(),
            [](const TEntry* a, const TEntry* b) { return a->held < b->held; });
  for (TEntry* entry : paused) {
    // With no running page to give bytes back, the smallest reads on whatever the sums say.
    if (running_ > 0 && Waits(*entry, true)) continue;
    entry->paused = false;
    entry->lastSent = now;
    --paused_;
    Run(*entry);
    Order(orders, *entry, TOrder::TAct::Resume);
  }
}

void THeldHtmlBudget::CarryOut(const TOrders& orders) const {
  if (orders.empty()) return;
  std::function<void(TOrder)> carrier;
  {
    const std::lock_guard guard(lock_);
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
