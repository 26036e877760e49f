#pragma once
// THeldHtmlBudget: the bytes of HTML that streamed page edits hold back, summed over the process.
// Each edit holds a share and tells it how much it holds after each piece. Past the budget, an
// edit holding at least the mean of the running ones pauses its reads, unless no other running
// edit holds anything it could give back; paused edits read again, smallest first, once the sum
// is back under the budget, or one at a time when no running edit holds anything. An edit that
// cannot pause is only counted. An edit is never refused, so no page passes on unedited because
// other pages spent the budget.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace veq {

class THeldHtmlBudget {
 public:
  // What the service's streamed pages may hold together before some of them wait.
  static constexpr std::int64_t kProcessLimit = 64 * 1024 * 1024;

  class TShare;
  using TSharePtr = std::shared_ptr<TShare>;

  explicit THeldHtmlBudget(std::int64_t limit) : limit_(limit) {}
  THeldHtmlBudget(const THeldHtmlBudget&) = delete;
  THeldHtmlBudget& operator=(const THeldHtmlBudget&) = delete;
  // The process's budget.
  static THeldHtmlBudget& Process();
  // Test seam: the budget Process() answers from now on (null: the service's own); answers the
  // one before.
  static THeldHtmlBudget* ReplaceProcess(THeldHtmlBudget* budget);

  // A share of nothing held. `resume` runs (on the thread that freed the room, outside the
  // budget's lock) when a paused share may read again.
  TSharePtr Open(std::function<void()> resume);
  std::int64_t Held() const;

 private:
  struct TEntry {
    std::int64_t held = 0;
    bool paused = false;
    bool mayPause = true;
    std::function<void()> resume;
  };

  bool Hold(TEntry& entry, std::int64_t bytes, bool mayPause);
  void Close(TEntry& entry);
  // The shares to resume now, marked running; under the lock.
  std::vector<std::function<void()>> TakeResumable();

  const std::int64_t limit_;
  mutable std::mutex lock_;
  std::int64_t held_ = 0;
  // Of `entries_`: while none is paused, a piece held walks no share.
  std::size_t paused_ = 0;
  std::vector<TEntry*> entries_;
};

// One edit's share: closed when it goes, its bytes given back.
class THeldHtmlBudget::TShare {
 public:
  TShare(THeldHtmlBudget& budget, std::function<void()> resume);
  TShare(const TShare&) = delete;
  TShare& operator=(const TShare&) = delete;
  ~TShare();
  // The bytes the edit holds now; true when it is to pause its reads (until `resume` runs).
  // An edit that cannot pause (`mayPause` false) is only counted.
  bool Hold(std::int64_t bytes, bool mayPause = true) {
    return budget_.Hold(entry_, bytes, mayPause);
  }

 private:
  THeldHtmlBudget& budget_;
  TEntry entry_;
};

}  // namespace veq
