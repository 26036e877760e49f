#pragma once
// THeldHtmlBudget: what streamed page edits keep in memory (the bytes they hold back, their
// parse state and its buffers), summed over the process, and which pages wait when it runs out.
// Each edit opens a share under its page's site, its program and its user, and tells it after
// each piece the site sent what it keeps now. Who waits:
// - A program past a quarter of the budget, or a user past half of it, waits for its own pages:
//   those of its running pages holding at least their mean pause, so that one program's loads
//   cannot spend the budget alone.
// - Past the budget, a page pauses only where its site and its program both hold more than an
//   even part of the budget among the sites and programs that are sending, and it holds at
//   least the mean of its site's running pages: only the holders of the most wait, never a page
//   of another site or user that holds its part or less.
// - A share whose site has sent nothing for kIdleAfter is idle: it is no competitor, and its
//   bytes count in no sum that pauses a page past the budget.
// - A page never waits on room that only paused or idle pages hold: it pauses only while some
//   other running page holds bytes it will give back, and when none does, the smallest paused
//   page reads on.
// - A wait is bounded: a page paused for kWaitLimit is ended (its site's side closed, its
//   client told by a closed connection or a reset stream; never passed on unedited) and its
//   share counts nothing from then on.
// Pauses, resumes and ends of one share reach its control in the order the budget decided them,
// whatever threads carry them: each carries a sequence number, and one older than the last
// carried out for its share is dropped. An edit that cannot pause is only counted.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/transactions/stream_editor.h"

namespace veq {

class THeldHtmlBudget {
 public:
  // What the service's streamed pages may keep together before some of them wait.
  static constexpr std::int64_t kProcessLimit = 64 * 1024 * 1024;
  // The parts of the budget one program's and one user's pages may keep before their own wait.
  static constexpr std::int64_t kProgramPart = 4;  // a quarter
  static constexpr std::int64_t kUserPart = 2;     // a half
  static constexpr std::chrono::seconds kIdleAfter{2};
  static constexpr std::chrono::seconds kWaitLimit{30};

  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  // Whose a page is.
  struct TKey {
    std::string site;     // the page's host
    std::string program;  // its program's file
    std::uint32_t user = 0;
  };
  // How the budget reaches a page's reads.
  using TControl = IStreamEditor::TReadControl;

  class TShare;
  using TSharePtr = std::shared_ptr<TShare>;
  struct TSwitch;
  // One decision for one share, carried out by Carry on any thread.
  struct TOrder {
    enum class TAct : std::uint8_t { Pause, Resume, End };
    std::shared_ptr<TSwitch> target;
    TAct act = TAct::Pause;
    std::uint64_t sequence = 0;
    void Carry() const;
  };

  // An empty clock is the system's steady one.
  explicit THeldHtmlBudget(std::int64_t limit, TClock clock = {});
  THeldHtmlBudget(const THeldHtmlBudget&) = delete;
  THeldHtmlBudget& operator=(const THeldHtmlBudget&) = delete;
  // The process's budget.
  static THeldHtmlBudget& Process();
  // Test seam: the budget Process() answers from now on (null: the service's own); answers the
  // one before.
  static THeldHtmlBudget* ReplaceProcess(THeldHtmlBudget* budget);

  // A share of nothing kept.
  TSharePtr Open(TKey key);
  std::int64_t Held() const;
  int PausedCount() const;
  // Ends the pages paused for kWaitLimit (the service's sweep calls it; pieces of other pages
  // check too).
  void EndOverdue();
  // Test seam: each order goes to `carrier` instead of being carried out at once (empty: at
  // once again).
  void SetCarrier(std::function<void(TOrder)> carrier);

 private:
  struct TGroup {
    std::int64_t held = 0;  // by every share of the group
    int shares = 0;
    TGroup* user = nullptr;  // of a program's: its user's
    // Of the last survey: held by the shares that are sending or paused, by the running ones,
    // by the running ones that may pause; of a user's, its programs that are sending.
    std::int64_t active = 0;
    std::int64_t running = 0;
    std::int64_t pausable = 0;
    std::int64_t pausableCount = 0;
    std::int64_t activePrograms = 0;
  };
  template <typename Id>
  using TGroups = std::unordered_map<Id, TGroup>;
  struct TEntry {
    std::int64_t held = 0;
    bool paused = false;
    bool mayPause = false;
    bool ended = false;
    std::chrono::steady_clock::time_point lastSent;
    std::chrono::steady_clock::time_point pausedAt;
    TGroup* site = nullptr;
    TGroup* program = nullptr;
    TGroup* user = nullptr;
    std::shared_ptr<TSwitch> control;
  };
  using TOrders = std::vector<TOrder>;

  std::chrono::steady_clock::time_point Now() const;
  void Join(TEntry& entry, const TKey& key);
  void Hold(TEntry& entry, std::int64_t bytes, bool mayPause);
  void Close(TEntry& entry);
  void Count(TEntry& entry, std::int64_t bytes);
  // Counts a share among the running ones of the last survey.
  void Run(TEntry& entry);
  // The active and running sums of the groups and the budget, as of `now`; under the lock.
  void Survey(std::chrono::steady_clock::time_point now);
  // Whether the entry is to wait, by the last survey; `resuming`: a paused one would wait on.
  bool Waits(const TEntry& entry, bool resuming) const;
  void Order(TOrders& orders, TEntry& entry, TOrder::TAct act);
  void Resumable(std::chrono::steady_clock::time_point now, TOrders& orders);
  void Overdue(std::chrono::steady_clock::time_point now, TOrders& orders);
  void CarryOut(const TOrders& orders) const;

  const std::int64_t limit_;
  const TClock clock_;
  mutable std::mutex lock_;
  std::int64_t held_ = 0;
  // Of `entries_`: while none is paused, a piece held walks no share.
  std::size_t paused_ = 0;
  std::vector<TEntry*> entries_;
  TGroups<std::string> sites_;
  TGroups<std::string> programs_;
  TGroups<std::uint32_t> users_;
  // Of the last survey.
  std::int64_t active_ = 0;
  std::int64_t running_ = 0;
  std::int64_t activeSites_ = 0;
  std::int64_t activePrograms_ = 0;
  std::uint64_t sequence_ = 0;
  // When waits are next looked at: paused pages may have grown overdue, idle ones made room.
  std::chrono::steady_clock::time_point nextLook_{};
  std::function<void(TOrder)> carrier_;
};

// One edit's share: closed when it goes, its bytes given back.
class THeldHtmlBudget::TShare {
 public:
  TShare(THeldHtmlBudget& budget, const TKey& key);
  TShare(const TShare&) = delete;
  TShare& operator=(const TShare&) = delete;
  ~TShare();
  // How the budget reaches the page's reads; set once, before the share may pause.
  void SetControl(TControl control);
  // What the edit keeps now, after a piece of the site's: past its part of the budget the page
  // may be paused through its control (an edit without one is only counted).
  void Hold(std::int64_t bytes) { budget_.Hold(entry_, bytes, controlled_); }

 private:
  THeldHtmlBudget& budget_;
  TEntry entry_;
  bool controlled_ = false;
};

}  // namespace veq
