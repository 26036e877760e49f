#pragma once
// The filter-list registry in memory, kept in step with the registry files and list files of
// the configuration folder (filter_files.h): seeded from the carried data on the first start,
// loaded, switched on and off, extended with the user's own lists, and updated from the
// filter-hosting service on a background thread.
//
// The core owns one manager (AutoSave on) and turns its events into log lines, engine rebuilds
// and state messages; the desktop program reads the registry with a manager of its own that
// never saves.
//
// A failed download logs one warning naming the list (or the registry) and the download
// client's reason, and marks the list with its time and reason until a download of it succeeds;
// the marks are saved with the subscription states, where the desktop program reads them. The
// owner runs failed updates again after RetryDelay(), which grows with each failure.
//
// Threads: queries and state changes may come from any thread. Readers take the registry's
// shared lock, changes of its membership the exclusive one. A state change is made while the
// registry's shared lock is held, so an update that replaces the same list's object (under the
// exclusive lock) carries the change over. At most one update runs at a time; it fires its
// events on its own thread, the other operations on their caller's. No event fires while a
// lock of the manager is held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/filters/filter.h"
#include "foundation/filters/filter_details.h"
#include "foundation/log.h"

namespace veq {

class TVEQInternetComponent;

// Why OnFilterStatusChanged fired.
enum class TFilterStateReason {
  frManualStateChange = 0,
  frAutoLanguage = 1,
  frDeleted = 2,
  frCustomAdded = 3,
  frBatchStateChange = 4,
};

class TVEQFilterManager {
 public:
  using TFiltersLoadedEvent = std::function<void(TVEQFilterManager& sender, bool Success)>;
  using TFiltersUpdatedEvent =
      std::function<void(TVEQFilterManager& sender, std::int32_t UpdateCount)>;
  using TFiltersEnabledChangedEvent =
      std::function<void(TVEQFilterManager& sender, const std::vector<IFilterPtr>& Filter,
                         bool Enabled, TFilterStateReason Reason)>;
  using TUpdateCompleteEvent =
      std::function<void(TVEQFilterManager& sender, bool Success, std::int32_t UpdatedCount)>;

  // UpdateUrl FilterRegistryUrl(), UpdateInterval 86400, AutoSave on, an empty registry.
  TVEQFilterManager();
  // Cancels a running update and waits for it to end.
  ~TVEQFilterManager();
  TVEQFilterManager(const TVEQFilterManager&) = delete;
  TVEQFilterManager& operator=(const TVEQFilterManager&) = delete;

  // Set these before the manager is shared between threads.
  TFiltersLoadedEvent OnFilterLoaded;
  TFiltersUpdatedEvent OnFilterUpdated;
  TFiltersEnabledChangedEvent OnFilterStatusChanged;
  TUpdateCompleteEvent OnUpdateComplete;

  // Where the registry is updated from; an empty address disables updates.
  std::string UpdateUrl() const;
  void SetUpdateUrl(std::string value);
  // Seconds between checks; carried for the owner's filter-check timer, not used here.
  std::int32_t UpdateInterval() const { return updateInterval_.load(); }
  void SetUpdateInterval(std::int32_t value) { updateInterval_.store(value); }
  // Nothing is downloaded without one. Not owned; it must outlive the manager.
  TVEQInternetComponent* InternetComponent() const { return internet_.load(); }
  void SetInternetComponent(TVEQInternetComponent* value) { internet_.store(value); }
  // Off: state changes and updates write neither the subscription, custom-list nor registry
  // file, delete no list file, a new custom list is not downloaded and a successful update
  // does not reload. First-start seeding and list downloads still happen.
  bool AutoSave() const { return autoSave_.load(); }
  void SetAutoSave(bool value) { autoSave_.store(value); }
  ILogPtr Logger() const { return logger_.load(); }
  void SetLogger(ILogPtr value) { logger_.store(std::move(value)); }

  // Seeds the registry file and list 1 from the carried data when they are missing, replaces
  // the registry with the three files' lists and states, downloads the enabled lists whose
  // file is missing and fires OnFilterLoaded (false when any step or download failed). With
  // no registry file at all it starts an update instead, whose success loads.
  void LoadFilters();

  IFilterPtr GetFilter(std::int32_t id) const;
  // In registry order.
  std::vector<IFilterPtr> GetAllFilters() const;
  std::vector<IFilterPtr> GetEnabledFilters() const;
  std::vector<IFilterPtr> GetFiltersByGroup(std::int32_t groupId) const;

  // Switching on also makes the list visible and downloads its file when missing. With
  // AutoSave the states are saved (also when nothing changed); a change fires one event
  // (frManualStateChange). Raises when the save fails.
  void SetFilterEnabled(std::int32_t id, bool enabled);
  // Several lists at once; only `category` and `enabled` of each item count, unknown ids are
  // skipped. Fires at most one event: lists switched on first, then lists switched off, with
  // Enabled false and frBatchStateChange when both kinds changed. Raises when the save fails.
  void ApplySubscriptions(const std::vector<TFilterSubscription>& items);
  // Switches on the first language list (group 4) of `code` (ASCII case ignored) unless the
  // user has already seen it (it is visible): a list switched off by the user stays off.
  void EnableLanguageFilter(std::string_view code);
  // Adds the user's own list, id from 1000 when `details` has none, switched on and visible;
  // with AutoSave it is downloaded first and the custom-list file saved. Raises, leaving the
  // registry as it was, with "Filter ID <id> already exists.", "This filter URL already
  // exists." (addresses compared ignoring ASCII case), "Could not download the custom
  // filter." or the save's error.
  std::int32_t AddCustomFilter(const TFilterDetails& details);
  // A registry list removed this way returns with the next load. Raises when a save fails.
  void RemoveFilter(std::int32_t id);

  // Write the subscription states of every list / the custom lists. Raise VeqOSException.
  void SaveSubscriptions(const std::string& path);
  void SaveCustomFilters(const std::string& path);
  // Downloads the list's subscriptionUrl to its file; false when there is no address or
  // InternetComponent, or the download fails. Marks or unmarks the registry's list of that id
  // (see GetLastFailure) and logs a failure. Never raises.
  bool DownloadFilter(const IFilter& filter);

  // Starts the background update unless one runs or UpdateUrl is empty; without an
  // InternetComponent it reports a failed update at once. `Force` is only logged.
  void CheckForUpdates(bool Force);
  // Makes a running update stop before its next list.
  void CancelUpdate();
  // Waits at most `timeout` for a running update to end; true when none runs. Called on the
  // update's own thread (from an event handler) it does not wait.
  bool WaitForUpdate(std::chrono::milliseconds timeout);
  // When the last update succeeded; the epoch before any.
  std::chrono::system_clock::time_point LastUpdated() const { return lastUpdated_.load(); }
  // The latest failed download, of the registry or of any list, since the last update that
  // ended with every download done; time 0 when none failed since. The owner then tries again
  // before an update is due.
  TDownloadFailure LastDownloadFailure() const;
  // How long the owner waits before it runs an update again after one that fails: 10 s after
  // the first, twice as long after each further one, at most an hour. An update that ends with
  // every download done starts the series again. Failures of the registry and lists during an
  // update are logged with this wait.
  std::chrono::seconds RetryDelay() const;

 private:
  // The update's body, on its own thread.
  void ExecuteUpdate(const std::string& url);
  // Downloads and applies the registry and saves it; false when cancelled during the download.
  bool UpdateRegistry(const std::string& url, bool& ok, std::int32_t& updated);
  bool ProcessUpdate(const nlohmann::json& registry, std::int32_t& updated);
  void ProcessEntry(const TFilterDetails& entry, std::int32_t& updated, bool& failed);
  // `failuresBefore`: the count of failed downloads when the update started.
  void FinishUpdate(bool success, std::int32_t updated, std::int64_t failuresBefore);
  void EndUpdate();

  void SeedDefaultFilters();
  void DownloadMissingLists(bool& success);

  // Logs a failed download ("[FilterUpdate]" with the next try on the update's thread,
  // "[Filters]" elsewhere) and remembers it until an update ends with every download done.
  void DownloadFailed(const std::string& what, const std::string& reason);
  bool OnUpdateThread() const;
  // Writes the subscription file when a list's mark changed since it was last written, as far
  // as AutoSave and a completed load allow; a failure is logged.
  void SaveChangedMarks();

  struct TStateChange {
    IFilterPtr filter;  // nullptr: no list of that id
    bool wasEnabled = false;
    bool wasVisible = false;
  };
  TStateChange ChangeState(std::int32_t id, bool enabled);
  // Downloads a switched-on list whose file is missing; failures are logged.
  void DownloadIfMissing(const IFilter& filter);
  // With AutoSave, into the data folder's files. Raise, saving nothing, while no load has
  // completed: the registry in memory may then lack the user's lists and states.
  void AutoSaveSubscriptions();
  void AutoSaveCustomFilters();
  void FireStatusChanged(const std::vector<IFilterPtr>& filters, bool enabled,
                         TFilterStateReason reason);

  template <typename Predicate>
  std::vector<IFilterPtr> FindFilters(Predicate predicate) const;
  ILogPtr Log() const;

  std::atomic<std::int32_t> updateInterval_{86400};
  std::atomic<TVEQInternetComponent*> internet_{nullptr};
  std::atomic<bool> autoSave_{true};
  std::atomic<ILogPtr> logger_;

  mutable std::shared_mutex registryLock_;  // guards filters_
  std::vector<IFilterPtr> filters_;         // insertion order, unique ids
  std::atomic<bool> loaded_{false};         // a load has completed all its steps

  std::mutex addLock_;    // serialises AddCustomFilter
  std::mutex stateLock_;  // makes each state change judge the state it replaces
  std::mutex saveLock_;   // serialises the writes of the two files we save

  mutable std::mutex taskLock_;  // guards updateUrl_, taskActive_ and task_
  std::condition_variable taskDone_;
  std::string updateUrl_;
  bool taskActive_ = false;
  std::jthread task_;
  std::atomic<bool> cancel_{false};
  std::atomic<std::chrono::system_clock::time_point> lastUpdated_{};

  mutable std::mutex failureLock_;  // guards the three below
  TDownloadFailure lastFailure_;    // since the last update with every download done
  std::int64_t failures_ = 0;       // failed downloads ever, to tell whether an update had one
  std::int32_t failedUpdates_ = 0;  // in a row
  std::atomic<bool> marksChanged_{false};  // since the subscription file was last written
};

}  // namespace veq
