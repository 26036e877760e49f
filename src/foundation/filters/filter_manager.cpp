/*
 * Loads the registry, custom-list and state files into one vector of shared filter objects,
 * applies state changes to them, and refreshes them on a worker thread. A load builds its vector
 * aside and swaps it in; an update replaces the objects one by one, saves the files, then loads
 * again. State changes go through ChangeState, which reports the old state so that callers can
 * tell whether to fire an event. Of the manager's locks registryLock_ is the last one taken, and
 * downloads, file writes and events run without it, so a slow server or a handler that calls back
 * does not block readers.
 */
#include "foundation/filters/filter_manager.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_set>

#include "foundation/backoff.h"
#include "foundation/exceptions.h"
#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "foundation/files/resources.h"
#include "foundation/filters/filter_files.h"
#include "foundation/filters/filter_hosting.h"
#include "foundation/filters/list_source.h"
#include "foundation/net/internet_component.h"
#include "foundation/text/json_reader.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

constexpr TBackoff kRetry{std::chrono::seconds(10), std::chrono::hours(1)};
// Upper bound of failedUpdates_, which also keeps the counter from growing without end. Eight
// doublings give 2560 s, still under the hour; nine give 5120 s, which the one-hour limit cuts to
// 3600 s.
constexpr std::int32_t kMaxDoublings = 9;  // 10 s doubled nine times is past the hour

const char* BoolText(bool value) { return value ? "True" : "False"; }

// Uses the overload with an error code, so a path that cannot be examined counts as missing
// instead of raising.
bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Linear search that returns the container's own iterator, for const and mutable vectors alike.
// When it is given filters_, the caller must hold registryLock_ for as long as it uses the
// iterator.
template <typename Filters>
auto FindById(Filters& filters, std::int32_t id) {
  return std::find_if(filters.begin(), filters.end(),
                      [id](const IFilterPtr& filter) { return filter->GetFilterId() == id; });
}

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Accepts any JSON value, also the discarded one that a failed parse leaves: whatever is not an
// object fails the test instead of raising.
bool IsRegistry(const nlohmann::json& json) {
  const auto entries = json.is_object() ? json.find("filters") : json.end();
  return entries != json.end() && entries->is_array();
}

// The registry as the three files give it, built aside so that readers never see a half-loaded
// one; `complete` turns false when a step fails (the lists read so far are kept).
std::vector<IFilterPtr> ReadRegistryFiles(bool& complete) {
  std::vector<IFilterPtr> filters;
  try {
    // The order of the three files matters: custom lists may replace registry lists, and the saved
    // states need the final objects to be set on. An exception skips all later steps, so a broken
    // custom-list file also leaves the saved states unapplied.
    const TVEQPaths& paths = Paths();
    for (const TFilterDetails& details : ReadRegistryFile(paths.DefaultFiltersFile)) {
      if (FindById(filters, details.filterId) != filters.end()) continue;  // the first one wins
      filters.push_back(std::make_shared<TComponentFilter>(details));
    }
    for (const TFilterDetails& details : ReadCustomFiltersFile(paths.CustomFiltersFile)) {
      auto filter = std::make_shared<TComponentFilter>(details);
      const auto found = FindById(filters, details.filterId);
      // A custom list takes the place of a registry list with the same id and keeps its position,
      // so ids stay unique.
      if (found != filters.end()) {
        *found = std::move(filter);
      } else {
        filters.push_back(std::move(filter));
      }
    }
    std::unordered_set<std::int32_t> seen;
    for (const TFilterSubscription& state : ReadSubscriptionsFile(paths.FilterSubscriptionsFile)) {
      const auto found = FindById(filters, state.category);
      // States of lists that no longer exist are dropped here and vanish from the file with the
      // next save.
      if (found == filters.end()) continue;
      seen.insert(state.category);
      (*found)->SetEnabled(state.enabled);
      (*found)->SetVisible(state.visible);
      (*found)->SetLastFailure(state.lastFailure);
    }
    for (const IFilterPtr& filter : filters) {
      // Lists without a saved state, such as those new in the registry, start with their own
      // defaults.
      if (!seen.contains(filter->GetFilterId())) {
        filter->SetEnabled(filter->GetDefaultEnabled());
        filter->SetVisible(filter->GetDefaultVisible());
      }
      // Overrides a saved hidden state: such a list is visible after each complete load, whatever
      // the subscription file says.
      if (filter->GetOrvane() && filter->GetDefaultVisible()) filter->SetVisible(true);
    }
  } catch (const std::exception&) {
    complete = false;
  }
  return filters;
}

}  // namespace

TVEQFilterManager::TVEQFilterManager() : updateUrl_(FilterRegistryUrl()) {}

TVEQFilterManager::~TVEQFilterManager() {
  // The flag alone does not end the thread. It is read after the registry download and before each
  // list, so the join below can last as long as the download in progress.
  CancelUpdate();
  std::jthread task;
  {
    std::lock_guard lock(taskLock_);
    // The handle is moved out so that the join runs without taskLock_. The ending thread needs
    // that lock in EndUpdate, and joining while holding it would deadlock.
    task = std::move(task_);
  }
  if (task.joinable()) task.join();
}

std::string TVEQFilterManager::UpdateUrl() const {
  std::lock_guard lock(taskLock_);
  return updateUrl_;
}

void TVEQFilterManager::SetUpdateUrl(std::string value) {
  std::lock_guard lock(taskLock_);
  updateUrl_ = std::move(value);
}

// Falls back to one shared empty log, so callers can use the result without a null check. The
// returned pointer keeps its log alive even if SetLogger replaces it meanwhile.
ILogPtr TVEQFilterManager::Log() const {
  static const ILogPtr empty = std::make_shared<TEmptyLog>();
  ILogPtr log = logger_.load();
  return log ? log : empty;
}

// --- Loading ---------------------------------------------------------------------------------

void TVEQFilterManager::SeedDefaultFilters() {
  const TVEQPaths& paths = Paths();
  // Must come before the existence test below: removing the old file is what lets the carried
  // registry be extracted in its place.
  if (FileExists(paths.DefaultFiltersFile) && IsDefaultFiltersOutdated(paths.DefaultFiltersFile)) {
    std::error_code error;
    std::filesystem::remove(paths.DefaultFiltersFile, error);
    // These ids named other lists in the old registry format: their states do not carry over.
    DropSubscriptions(paths.FilterSubscriptionsFile, {"21", "23", "24"});
  }
  if (!FileExists(paths.DefaultFiltersFile) && ResourceExists("default_filters")) {
    ExtractResourceToFile("default_filters", paths.DefaultFiltersFile);
  }
  const std::string firstList = paths.FiltersDir + "1.txt";
  // Written only when missing, so a list 1 downloaded earlier is not replaced by the carried one.
  if (!FileExists(firstList) && ResourceExists(kFirstStartListResource)) {
    ExtractResourceToFile(kFirstStartListResource, firstList);
  }
}

void TVEQFilterManager::LoadFilters() {
  SeedDefaultFilters();
  // Reached without a registry file only when seeding could not supply one. With AutoSave on, a
  // successful update writes the file before it calls LoadFilters again, so that second call
  // passes this test.
  if (!FileExists(Paths().DefaultFiltersFile) && !UpdateUrl().empty() &&
      InternetComponent() != nullptr) {
    CheckForUpdates(true);  // its success loads
    return;
  }
  bool success = true;
  std::vector<IFilterPtr> filters = ReadRegistryFiles(success);
  {
    // Only the swap needs the exclusive lock. Callers that still hold pointers from the old vector
    // keep valid objects, but later changes no longer reach those.
    std::unique_lock lock(registryLock_);
    filters_ = std::move(filters);
  }
  // Set from the reading steps alone, before any download. A list that cannot be downloaded makes
  // the event report false but does not block saving; an unreadable file blocks it, so half-read
  // data cannot overwrite the user's files.
  loaded_.store(success);
  if (InternetComponent() != nullptr) DownloadMissingLists(success);
  // Writes the marks of all downloads above in one save, and before the event, so a handler finds
  // the file up to date.
  SaveChangedMarks();
  if (OnFilterLoaded) OnFilterLoaded(*this, success);
}

void TVEQFilterManager::DownloadMissingLists(bool& success) {
  // Walks a copy of the list, because DownloadFilter takes the registry lock itself. One failure
  // does not stop the remaining downloads.
  for (const IFilterPtr& filter : GetEnabledFilters()) {
    if (filter->GetSubscriptionUrl().empty() || FileExists(filter->GetFilePath())) continue;
    if (!DownloadFilter(*filter)) success = false;
  }
}

// --- Queries ---------------------------------------------------------------------------------

template <typename Predicate>
std::vector<IFilterPtr> TVEQFilterManager::FindFilters(Predicate predicate) const {
  std::vector<IFilterPtr> found;
  // The predicate runs under the shared lock and must not call a method that takes registryLock_
  // again. The result is a snapshot: membership and states can change as soon as the lock is
  // released.
  std::shared_lock lock(registryLock_);
  for (const IFilterPtr& filter : filters_) {
    if (predicate(*filter)) found.push_back(filter);
  }
  return found;
}

IFilterPtr TVEQFilterManager::GetFilter(std::int32_t id) const {
  std::shared_lock lock(registryLock_);
  const auto found = FindById(filters_, id);
  return found != filters_.end() ? *found : nullptr;
}

std::vector<IFilterPtr> TVEQFilterManager::GetAllFilters() const {
  return FindFilters([](const IFilter&) { return true; });
}

std::vector<IFilterPtr> TVEQFilterManager::GetEnabledFilters() const {
  return FindFilters([](const IFilter& filter) { return filter.GetEnabled(); });
}

std::vector<IFilterPtr> TVEQFilterManager::GetFiltersByGroup(std::int32_t groupId) const {
  return FindFilters([groupId](const IFilter& filter) { return filter.GetGroupId() == groupId; });
}

// --- State changes ---------------------------------------------------------------------------

TVEQFilterManager::TStateChange TVEQFilterManager::ChangeState(std::int32_t id, bool enabled) {
  // Taken before registryLock_, in the same order as in EnableLanguageFilter. Reading the old
  // state and writing the new one form one step: when two threads switch the same list on, only
  // one sees wasEnabled false and fires the event.
  std::lock_guard state(stateLock_);
  std::shared_lock registry(registryLock_);
  const auto found = FindById(filters_, id);
  if (found == filters_.end()) return {};
  const IFilterPtr& filter = *found;
  TStateChange change{filter, filter->GetEnabled(), filter->GetVisible()};
  filter->SetEnabled(enabled);
  // Switching off leaves the list visible, and that is how EnableLanguageFilter later knows the
  // user has seen it.
  if (enabled) filter->SetVisible(true);
  return change;
}

void TVEQFilterManager::DownloadIfMissing(const IFilter& filter) {
  if (filter.GetSubscriptionUrl().empty() || InternetComponent() == nullptr ||
      FileExists(filter.GetFilePath())) {
    return;
  }
  DownloadFilter(filter);
}

void TVEQFilterManager::SetFilterEnabled(std::int32_t id, bool enabled) {
  const TStateChange change = ChangeState(id, enabled);
  if (!change.filter) return;
  // The state is saved before the download, which may take long. A save that raises ends the call
  // here, with no download and no event.
  AutoSaveSubscriptions();
  if (enabled) DownloadIfMissing(*change.filter);
  // The download above may have set or cleared a mark after the states were written; without such
  // a change this does nothing.
  SaveChangedMarks();
  if (change.wasEnabled != enabled) {
    FireStatusChanged({change.filter}, enabled, TFilterStateReason::frManualStateChange);
  }
}

void TVEQFilterManager::ApplySubscriptions(const std::vector<TFilterSubscription>& items) {
  std::vector<IFilterPtr> switchedOn;
  std::vector<IFilterPtr> switchedOff;
  for (const TFilterSubscription& item : items) {
    const TStateChange change = ChangeState(item.category, item.enabled);
    if (!change.filter) continue;
    // A list that was enabled but hidden counts as switched on, since it has just become visible.
    // An item that matches the present state adds nothing to the event.
    if (change.wasEnabled != item.enabled || (item.enabled && !change.wasVisible)) {
      (item.enabled ? switchedOn : switchedOff).push_back(change.filter);
    }
    // Runs for unchanged items too, so applying the same states again fetches list files that are
    // missing.
    if (item.enabled) DownloadIfMissing(*change.filter);
  }
  if (switchedOn.empty() && switchedOff.empty()) {
    // No state changed, yet the downloads above may have changed marks. In the other case the full
    // save below includes them.
    SaveChangedMarks();
    return;
  }
  AutoSaveSubscriptions();
  if (switchedOff.empty()) {
    FireStatusChanged(switchedOn, true, TFilterStateReason::frManualStateChange);
  } else if (switchedOn.empty()) {
    FireStatusChanged(switchedOff, false, TFilterStateReason::frManualStateChange);
  } else {
    switchedOn.insert(switchedOn.end(), switchedOff.begin(), switchedOff.end());
    // The single Enabled flag cannot describe both kinds, so a handler must read each list's own
    // state when the reason is frBatchStateChange.
    FireStatusChanged(switchedOn, false, TFilterStateReason::frBatchStateChange);
  }
}

void TVEQFilterManager::EnableLanguageFilter(std::string_view code) {
  IFilterPtr list;
  {
    std::lock_guard state(stateLock_);
    std::shared_lock registry(registryLock_);
    const auto found = std::find_if(filters_.begin(), filters_.end(), [code](const auto& f) {
      return f->GetGroupId() == kLanguageGroup && EqualsIgnoreAsciiCase(f->GetCountryCode(), code);
    });
    // A list the user has seen is never switched on again by itself.
    if (found == filters_.end() || (*found)->GetVisible()) return;
    list = *found;
    // Claimed here, so pages of the same language on other threads leave it alone.
    list->SetVisible(true);
  }
  // Both locks are released by now, as they must be: ChangeState takes stateLock_ again, and that
  // mutex is not recursive.
  SetFilterEnabled(list->GetFilterId(), true);
  AutoSaveSubscriptions();
  FireStatusChanged({list}, true, TFilterStateReason::frAutoLanguage);
}

std::int32_t TVEQFilterManager::AddCustomFilter(const TFilterDetails& details) {
  IFilterPtr filter;
  {
    // Held through the checks, the download and the save, so two simultaneous adds cannot choose
    // the same id or address. The registry lock is taken only in short steps in between, so
    // readers do not wait for the download.
    std::lock_guard add(addLock_);
    TFilterDetails list = details;
    {
      std::shared_lock registry(registryLock_);
      if (list.filterId == 0) {
        // Counted in 64 bits so that adding one cannot overflow. With 24 as the largest id the new
        // list gets 1000, with 1003 it gets 1004.
        std::int64_t largest = 0;
        for (const IFilterPtr& f : filters_)
          largest = std::max<std::int64_t>(largest, f->GetFilterId());
        // At the top of the range the next id is the largest itself, refused just below.
        list.filterId = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            largest + 1, kFirstCustomFilterId, std::numeric_limits<std::int32_t>::max()));
      }
      if (FindById(filters_, list.filterId) != filters_.end()) {
        throw CustomVeqException("Filter ID " + std::to_string(list.filterId) + " already exists.");
      }
      for (const IFilterPtr& f : filters_) {
        if (EqualsIgnoreAsciiCase(f->GetSubscriptionUrl(), list.subscriptionUrl)) {
          throw CustomVeqException("This filter URL already exists.");
        }
      }
    }
    list.custom = list.enabled = list.visible = true;
    // The defaults are set as well because ReadRegistryFiles falls back to them when a list has no
    // saved state, and this method does not write the subscription file.
    list.defaultEnabled = list.defaultVisible = true;
    filter = std::make_shared<TComponentFilter>(list);
    // The list is not in the registry yet, so a failure here is logged but marks no entry. Having
    // no InternetComponent or no address counts as a failed download too.
    if (AutoSave() && !DownloadFilter(*filter)) {
      throw CustomVeqException("Could not download the custom filter.");
    }
    {
      std::unique_lock registry(registryLock_);
      filters_.push_back(filter);
    }
    try {
      AutoSaveCustomFilters();
    } catch (...) {
      std::unique_lock registry(registryLock_);
      // Searched again by id, since other threads may have changed the vector while the lock was
      // free and an earlier iterator could be invalid.
      const auto found = FindById(filters_, list.filterId);
      if (found != filters_.end()) filters_.erase(found);
      throw;
    }
  }
  FireStatusChanged({filter}, true, TFilterStateReason::frCustomAdded);
  return filter->GetFilterId();
}

void TVEQFilterManager::RemoveFilter(std::int32_t id) {
  IFilterPtr removed;
  {
    std::unique_lock registry(registryLock_);
    const auto found = FindById(filters_, id);
    if (found == filters_.end()) return;
    // This pointer keeps the object alive for the event and for its file path after it has left
    // the registry.
    removed = *found;
    filters_.erase(found);
  }
  // Saved after the erase, so the file no longer holds a state for this list.
  AutoSaveSubscriptions();
  if (removed->GetCustom()) AutoSaveCustomFilters();
  FireStatusChanged({removed}, false, TFilterStateReason::frDeleted);
  if (AutoSave()) {
    // An error is ignored: the list has already left the registry, and a file left behind does not
    // bring it back.
    std::error_code ignored;
    std::filesystem::remove(removed->GetFilePath(), ignored);
  }
}

void TVEQFilterManager::FireStatusChanged(const std::vector<IFilterPtr>& filters, bool enabled,
                                          TFilterStateReason reason) {
  if (OnFilterStatusChanged) OnFilterStatusChanged(*this, filters, enabled, reason);
}

// --- Files and downloads ---------------------------------------------------------------------

void TVEQFilterManager::SaveSubscriptions(const std::string& path) {
  // Held over both the snapshot and the write, so an older snapshot cannot overwrite a newer one.
  // The registry lock covers only the snapshot.
  std::lock_guard save(saveLock_);
  marksChanged_.store(false);  // a mark that changes from here on waits for the next save
  std::vector<TFilterSubscription> states;
  {
    std::shared_lock registry(registryLock_);
    states.reserve(filters_.size());
    for (const IFilterPtr& filter : filters_) {
      states.push_back({filter->GetFilterId(), filter->GetEnabled(), filter->GetVisible(),
                        filter->GetLastFailure()});
    }
  }
  try {
    WriteSubscriptionsFile(path, states);
  } catch (...) {
    // The marks did not reach the file, so the flag is set again and a later SaveChangedMarks
    // retries.
    marksChanged_.store(true);
    throw;
  }
}

void TVEQFilterManager::SaveCustomFilters(const std::string& path) {
  std::lock_guard save(saveLock_);
  std::vector<TFilterDetails> custom;
  {
    std::shared_lock registry(registryLock_);
    for (const IFilterPtr& filter : filters_) {
      if (filter->GetCustom()) custom.push_back(filter->GetDetails());
    }
  }
  WriteCustomFiltersFile(path, custom);
}

void TVEQFilterManager::AutoSaveSubscriptions() {
  if (!AutoSave()) return;
  if (!loaded_.load()) {
    throw CustomVeqException("The filter lists are not loaded; the subscriptions were not saved.");
  }
  SaveSubscriptions(Paths().FilterSubscriptionsFile);
}

void TVEQFilterManager::AutoSaveCustomFilters() {
  if (!AutoSave()) return;
  if (!loaded_.load()) {
    throw CustomVeqException("The filter lists are not loaded; the custom lists were not saved.");
  }
  SaveCustomFilters(Paths().CustomFiltersFile);
}

void TVEQFilterManager::SaveChangedMarks() {
  // When saving is not allowed the flag stays set, and the marks go out with a later save.
  if (!marksChanged_.load() || !AutoSave() || !loaded_.load()) return;
  try {
    SaveSubscriptions(Paths().FilterSubscriptionsFile);
  } catch (const std::exception& error) {
    // Reported, not raised: in LoadFilters an exception would skip OnFilterLoaded, and in
    // ExecuteUpdate it would leave the thread function and end the process.
    Log()->Warning("[Filters] Download failures not saved: " + ErrorText(error));
  }
}

bool TVEQFilterManager::DownloadFilter(const IFilter& filter) {
  TVEQInternetComponent* internet = InternetComponent();
  if (filter.GetSubscriptionUrl().empty() || internet == nullptr) return false;
  const std::string url = OnFilterHosting(filter.GetSubscriptionUrl());
  std::string reason;
  bool done = false;
  try {
    done = internet->GetUrlFile(url, filter.GetFilePath(), reason);
  } catch (const std::exception& error) {
    reason = error.what();
  }
  // Success yields an empty mark, which clears an older failure on the list.
  const TDownloadFailure mark = done ? TDownloadFailure{} : TDownloadFailure{UnixNow(), reason};
  // The registry's list: an update downloads into the entry that is to replace it.
  if (const IFilterPtr listed = GetFilter(filter.GetFilterId());
      listed != nullptr && listed->GetLastFailure() != mark) {
    listed->SetLastFailure(mark);
    marksChanged_.store(true);
  }
  if (!done) {
    DownloadFailed("filterId=" + std::to_string(filter.GetFilterId()) +
                       " name=" + filter.GetName() + " url=" + url,
                   reason);
  }
  return done;
}

void TVEQFilterManager::DownloadFailed(const std::string& what, const std::string& reason) {
  // Asked before failureLock_ is taken, so that taskLock_ and failureLock_ are never nested here.
  const bool update = OnUpdateThread();
  {
    std::lock_guard lock(failureLock_);
    lastFailure_ = {UnixNow(), reason};
    ++failures_;
  }
  std::string line = std::string(update ? "[FilterUpdate]" : "[Filters]") +
                     " Download failed: " + what + " reason=" + reason;
  // RetryDelay locks failureLock_ itself, so the block above must have released it.
  if (update) line += "; next try in " + std::to_string(RetryDelay().count()) + " s";
  Log()->Warning(line);
}

bool TVEQFilterManager::OnUpdateThread() const {
  std::lock_guard lock(taskLock_);
  // The destructor moves task_ away, so an update that is being shut down no longer matches and
  // its failures are logged under the general prefix.
  return taskActive_ && task_.get_id() == std::this_thread::get_id();
}

TDownloadFailure TVEQFilterManager::LastDownloadFailure() const {
  std::lock_guard lock(failureLock_);
  return lastFailure_;
}

std::chrono::seconds TVEQFilterManager::RetryDelay() const {
  std::lock_guard lock(failureLock_);
  // During an update failedUpdates_ does not yet count that update; the added one does. The first
  // failing update thus logs 10 s, and the next one in a row 20 s.
  return std::chrono::duration_cast<std::chrono::seconds>(kRetry.Delay(failedUpdates_ + 1));
}

// --- Updates ---------------------------------------------------------------------------------

void TVEQFilterManager::CheckForUpdates(bool Force) {
  // Held from the test of taskActive_ until it is set, so two callers cannot both start an update.
  // A call from an update's own event handler returns at that test, because the update still
  // counts as active.
  std::unique_lock lock(taskLock_);
  const bool internetAssigned = InternetComponent() != nullptr;
  const std::string called = std::string("[FilterUpdate] CheckForUpdates called. Force=") +
                             BoolText(Force) + " TaskActive=" + BoolText(taskActive_) +
                             " InternetAssigned=" + BoolText(internetAssigned);
  // Scheduled checks would fill the log while the hosting service cannot be reached.
  if (Force) {
    Log()->Info(called);
  } else {
    Log()->Verbose(called);
  }
  if (updateUrl_.empty() || taskActive_) return;
  if (!internetAssigned) {
    // Released before the event, as the handler may call methods that take taskLock_.
    lock.unlock();
    if (OnUpdateComplete) OnUpdateComplete(*this, false, 0);
    return;
  }
  // Clears a cancellation left from earlier; CancelUpdate affects only an update that is already
  // running.
  cancel_.store(false);
  if (task_.joinable()) task_.join();  // the previous update has ended; its thread is leaving
  // The address is copied, so SetUpdateUrl takes effect with the next update. The new thread
  // cannot reach EndUpdate's change before the flag below is set, because taskLock_ is still held.
  task_ = std::jthread([this, url = updateUrl_] { ExecuteUpdate(url); });
  taskActive_ = true;
}

void TVEQFilterManager::CancelUpdate() { cancel_.store(true); }

bool TVEQFilterManager::WaitForUpdate(std::chrono::milliseconds timeout) {
  std::unique_lock lock(taskLock_);
  // Waiting here would block the very thread that has to end the update, so it answers at once,
  // with false while the update is active.
  if (task_.get_id() == std::this_thread::get_id()) return !taskActive_;
  return taskDone_.wait_for(lock, timeout, [this] { return !taskActive_; });
}

void TVEQFilterManager::EndUpdate() {
  std::lock_guard lock(taskLock_);
  taskActive_ = false;
  taskDone_.notify_all();
}

void TVEQFilterManager::ExecuteUpdate(const std::string& url) {
  // Ends the update on each way out, also after a cancellation. Being declared first it is
  // destroyed last, so the update stays active until its events have fired and its log lines are
  // written.
  struct TEnd {
    TVEQFilterManager& manager;
    ~TEnd() { manager.EndUpdate(); }
  } end{*this};
  const ILogPtr log = Log();
  std::int32_t updated = 0;
  bool ok = false;
  std::int64_t failuresBefore = 0;
  {
    std::lock_guard lock(failureLock_);
    // FinishUpdate compares this with the count at the end to learn whether a download failed
    // meanwhile, including one started by another thread.
    failuresBefore = failures_;
  }
  log->Verbose("[FilterUpdate] Started.");
  // A cancellation during the registry download ends here: no event fires and the retry series
  // stays as it was.
  if (!UpdateRegistry(url, ok, updated)) return;
  // Must precede FinishUpdate, whose reload takes the marks back from the subscription file and
  // would lose those not yet written.
  SaveChangedMarks();
  try {
    FinishUpdate(ok, updated, failuresBefore);
  } catch (const std::exception& error) {
    // An event handler that raised: the update itself is over.
    log->Error("[FilterUpdate] FinishUpdate failed: " + ErrorText(error));
  }
  const std::string finished = std::string("[FilterUpdate] Finished: success=") + BoolText(ok) +
                               " updated=" + std::to_string(updated);
  if (ok) {
    log->Info(finished);
  } else {
    log->Verbose(finished);  // the failures were logged with their reasons
  }
}

bool TVEQFilterManager::UpdateRegistry(const std::string& url, bool& ok, std::int32_t& updated) {
  const ILogPtr log = Log();
  try {
    log->Verbose("[FilterUpdate] Downloading filter registry.");
    TVEQInternetComponent* internet = InternetComponent();
    std::string failure;
    const std::string content = internet != nullptr ? internet->GetUrlContent(url, failure) : "";
    log->Verbose("[FilterUpdate] Download complete. Content length=" +
                 std::to_string(Utf8ToUtf16(content).size()));
    if (cancel_.load()) {
      log->Verbose("[FilterUpdate] Update cancelled after download.");
      return false;
    }
    nlohmann::json registry;
    // A missing InternetComponent ends here as well, since it leaves both strings empty.
    if (failure.empty() && content.empty()) {
      log->Verbose("[FilterUpdate] Empty response from server.");
      failure = "empty answer";
    } else if (failure.empty()) {
      registry = ReadJson<nlohmann::json>(content, false);  // discarded: not a registry
      if (!IsRegistry(registry)) failure = "not a filter registry (no \"filters\" array)";
    }
    if (!failure.empty()) {
      DownloadFailed("registry url=" + url, failure);
      ok = false;
      // True means the update ran to its end, not that it succeeded: FinishUpdate must still count
      // the failure and fire the events.
      return true;
    }
    ok = ProcessUpdate(registry, updated);
    log->Verbose(std::string("[FilterUpdate] ProcessUpdate returned: ") + BoolText(ok));
    // The file is replaced only when every entry succeeded. Otherwise a list whose download failed
    // would return from the next load with the new timeUpdated, and its old list file would no
    // longer count as due.
    if (ok && AutoSave() && !content.empty()) {
      TFileUtils::WriteAllTextAtomic(Paths().DefaultFiltersFile, content);
      log->Verbose("[FilterUpdate] default_filters saved.");
      // Before the first load the registry lacks the user's lists: the load that follows
      // applies the saved states instead.
      if (loaded_.load()) {
        // Written before the reload in FinishUpdate, which reads the states back from this file.
        SaveSubscriptions(Paths().FilterSubscriptionsFile);
        log->Verbose("[FilterUpdate] filter subscriptions saved.");
      }
    }
  } catch (const std::exception& error) {
    log->Error("[FilterUpdate] ExecuteUpdate failed: " + ErrorText(error));
    ok = false;
  }
  return true;
}

bool TVEQFilterManager::ProcessUpdate(const nlohmann::json& registry, std::int32_t& updated) {
  const ILogPtr log = Log();
  try {
    const TTagKeywords tags = ReadTagKeywords(registry);
    bool failed = false;
    std::int32_t n = 0;
    for (const nlohmann::json& element : registry.at("filters")) {
      // Entries already replaced stay in memory, but the result is false, so the registry file is
      // not rewritten.
      if (cancel_.load()) return false;
      if (!element.is_object()) continue;
      // Counts objects only, so the number in the log can be lower than the position in the array.
      ++n;
      try {
        if (const std::optional<TFilterDetails> entry = FilterFromRegistryEntry(element, tags)) {
          ProcessEntry(*entry, updated, failed);
        }
      } catch (const std::exception& error) {
        log->Error("[FilterUpdate] ProcessUpdate failed on filter #" + std::to_string(n) + ": " +
                   ErrorText(error));
        failed = true;
      }
    }
    return !failed;
  } catch (const std::exception& error) {
    log->Error("[FilterUpdate] ProcessUpdate failed: " + ErrorText(error));
    return false;
  }
}

void TVEQFilterManager::ProcessEntry(const TFilterDetails& entry, std::int32_t& updated,
                                     bool& failed) {
  const std::string id = std::to_string(entry.filterId);
  auto filter = std::make_shared<TComponentFilter>(entry);
  const IFilterPtr old = GetFilter(entry.filterId);
  filter->SetEnabled(old ? old->GetEnabled() : entry.defaultEnabled);
  filter->SetVisible(old ? old->GetVisible() : entry.defaultVisible);
  if (filter->GetEnabled()) {
    // A list that is switched off is not downloaded. Any difference in time counts, also an
    // earlier one; a list new to the registry whose file already exists is not fetched again.
    const bool due = !FileExists(filter->GetFilePath()) ||
                     (old != nullptr && old->GetTimeUpdated() != entry.timeUpdated);
    if (due) {
      Log()->Verbose("[FilterUpdate] Filter " + id + " needs download.");
      if (!DownloadFilter(*filter)) {
        failed = true;
        // The old entry keeps its old timeUpdated, so the next update finds the list due again,
        // while lists that succeeded are not fetched twice.
        return;  // the old entry stays, marked
      }
      ++updated;
    }
  }
  std::unique_lock registry(registryLock_);
  // Looked up again because the vector may have changed during the download, when no lock was
  // held.
  const auto current = FindById(filters_, entry.filterId);
  if (current == filters_.end()) {
    filters_.push_back(std::move(filter));
    return;
  }
  // A state change made while the list downloaded belongs to the new object as well, and so
  // does the list's mark (which the download has cleared when it ran).
  filter->SetEnabled((*current)->GetEnabled());
  filter->SetVisible((*current)->GetVisible());
  filter->SetLastFailure((*current)->GetLastFailure());
  *current = std::move(filter);
}

void TVEQFilterManager::FinishUpdate(bool success, std::int32_t updated,
                                     std::int64_t failuresBefore) {
  if (success) {
    lastUpdated_.store(std::chrono::system_clock::now());
    // Also drops lists that the new registry no longer names, which ProcessUpdate leaves in place.
    // It runs before the counters are compared, so a download that fails during this load counts
    // against the update.
    if (AutoSave()) LoadFilters();
  }
  {
    std::lock_guard lock(failureLock_);
    // An update can succeed and still have a failed download, for example in the reload above; the
    // retry series then goes on.
    if (success && failures_ == failuresBefore) {
      lastFailure_ = {};
      failedUpdates_ = 0;
    } else {
      failedUpdates_ = std::min(failedUpdates_ + 1, kMaxDoublings);
    }
  }
  // Both events fire after failed updates too, with no lock held.
  if (OnFilterUpdated) OnFilterUpdated(*this, updated);
  if (OnUpdateComplete) OnUpdateComplete(*this, success, updated);
}

}  // namespace veq
