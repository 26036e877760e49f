#pragma once
// The saves of files that failed (no space, a read-only folder, an I/O error), kept until they
// succeed. The owner of a file reports the outcome of every save it makes: a failure with the
// way to save again, which is then tried with a growing pause (TBackoff) each time the host's
// timer calls RetryDue; a success ends that. The change itself stays in the owner's memory
// meanwhile, and the previous file stays as it was, since files are replaced atomically.
//
// The host hears once of each file that could not be saved (OnFailed) and once more when it
// was saved after all (OnSaved). Any thread may report; the saves run on the caller of RetryDue
// or Flush, outside the retry's lock, so that an owner may report while holding its own.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/backoff.h"

namespace veq {

class TSaveRetry {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  // Saves the owner's current state again, and reports the outcome as every save does.
  using TSave = std::function<void()>;
  using TFailedEvent = std::function<void(const std::string& file, const std::string& reason)>;
  using TSavedEvent = std::function<void(const std::string& file)>;

  static constexpr TBackoff kBackoff{std::chrono::seconds(2), std::chrono::minutes(5)};

  // The steady clock unless a test gives its own.
  explicit TSaveRetry(TClock clock = {});
  TSaveRetry(const TSaveRetry&) = delete;
  TSaveRetry& operator=(const TSaveRetry&) = delete;

  // For tests of an owner that made the retry itself.
  void SetClock(TClock clock);

  // Set before the owners report.
  TFailedEvent OnFailed;
  TSavedEvent OnSaved;

  // A save of `file` failed for `reason`; `save` tries again.
  void Failed(const std::string& file, const std::string& reason, TSave save);
  // A save of `file` succeeded.
  void Saved(const std::string& file);
  // Tries the saves whose pause is over.
  void RetryDue();
  // Tries every kept save once more, whatever its pause; answers the files still not saved,
  // each with the reason of its last failure.
  std::vector<std::pair<std::string, std::string>> Flush();
  bool Pending() const;

 private:
  struct TEntry {
    TSave save;
    std::string reason;
    int failures = 0;
    std::chrono::steady_clock::time_point due;
  };

  // The saves to try now; each is given the pause of one more failure meanwhile, so that a save
  // that reports nothing is still tried again.
  std::vector<TSave> TakeDue(bool all);

  mutable std::mutex FLock;
  TClock FClock;                           // under FLock
  std::map<std::string, TEntry> FEntries;  // under FLock
};

}  // namespace veq
