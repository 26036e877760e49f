#pragma once
// THeldHtmlBudget: what the streamed page edits of each user keep in memory (the bytes they hold
// back, their parse state and its buffers), and which of that user's pages wait when the user
// holds more than kUserLimit. A user is the kernel's uid of the page's client, never anything a
// user or a site can multiply (a program, a host name): no page ever waits for, or is ended
// because of, another user's pages. Each edit holds at most THtmlEditor::kHoldBound, so a user
// reaches the limit only with hundreds of pages open at once.
// - Past its limit, a user's page pauses when it holds at least the mean of that user's running
//   pages and another running page of the user holds bytes it will give back.
// - A share whose site has sent nothing for kIdleAfter is idle: it is no running page.
// - A page never waits on room that only paused or idle pages hold: when none of its user's
//   running pages holds anything, the smallest paused page reads on.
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
#include <unordered_map>
#include <vector>

#include "http/transactions/stream_editor.h"

namespace veq {

class THeldHtmlBudget {
 public:
  // What one user's streamed pages may keep together before some of them wait.
  static constexpr std::int64_t kUserLimit = 16 * 1024 * 1024;
  static constexpr std::chrono::seconds kIdleAfter{2};
  static constexpr std::chrono::seconds kWaitLimit{30};

  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  // Whose a page is: the kernel's uid of its client.
  using TUser = std::uint32_t;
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

  // `limit`: each user's. An empty clock is the system's steady one.
  explicit THeldHtmlBudget(std::int64_t limit, TClock clock = {});
  THeldHtmlBudget(const THeldHtmlBudget&) = delete;
  THeldHtmlBudget& operator=(const THeldHtmlBudget&) = delete;
  // The process's budget.
  static THeldHtmlBudget& Process();
  // Test seam: the budget Process() answers from now on (null: the service's own); answers the
  // one before.
  static THeldHtmlBudget* ReplaceProcess(THeldHtmlBudget* budget);

  // A share of nothing kept.
  TSharePtr Open(TUser user);
  std::int64_t Held() const;
  int PausedCount() const;
  // Ends the pages paused for kWaitLimit (the service's sweep calls it; pieces of other pages
  // check too).
  void EndOverdue();
  // Test seam: each order goes to `carrier` instead of being carried out at once (empty: at
  // once again).
  void SetCarrier(std::function<void(TOrder)> carrier);

 private:
  struct TUserPages {
    std::int64_t held = 0;  // by every share of the user
    int shares = 0;
    int paused = 0;
    // Of the last survey: held by the running shares, and by those of them that may pause.
    std::int64_t running = 0;
    std::int64_t pausable = 0;
    std::int64_t pausableCount = 0;
  };
  struct TEntry {
    std::int64_t held = 0;
    bool paused = false;
    bool mayPause = false;
    bool ended = false;
    std::chrono::steady_clock::time_point lastSent;
    std::chrono::steady_clock::time_point pausedAt;
    TUserPages* user = nullptr;
    std::shared_ptr<TSwitch> control;
  };
  using TOrders = std::vector<TOrder>;

  std::chrono::steady_clock::time_point Now() const;
  void Join(TEntry& entry, TUser user);
  void Hold(TEntry& entry, std::int64_t bytes, bool mayPause);
  void Close(TEntry& entry);
  void Count(TEntry& entry, std::int64_t bytes);
  // The running sums of the user's shares, as of `now`; under the lock.
  void Survey(TUserPages& user, std::chrono::steady_clock::time_point now) const;
  // Whether the entry is to wait, by its user's last survey.
  bool Waits(const TEntry& entry) const;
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
  std::unordered_map<TUser, TUserPages> users_;
  std::uint64_t sequence_ = 0;
  // When waits are next looked at: paused pages may have grown overdue, idle ones made room.
  std::chrono::steady_clock::time_point nextLook_{};
  std::function<void(TOrder)> carrier_;
};

// One edit's share: closed when it goes, its bytes given back.
class THeldHtmlBudget::TShare {
 public:
  TShare(THeldHtmlBudget& budget, TUser user);
  TShare(const TShare&) = delete;
  TShare& operator=(const TShare&) = delete;
  ~TShare();
  // How the budget reaches the page's reads; set once, before the share may pause.
  void SetControl(TControl control);
  // What the edit keeps now, after a piece of the site's: past its user's limit the page may be
  // paused through its control (an edit without one is only counted).
  void Hold(std::int64_t bytes) { budget_.Hold(entry_, bytes, controlled_); }

 private:
  THeldHtmlBudget& budget_;
  TEntry entry_;
  bool controlled_ = false;
};

}  // namespace veq
