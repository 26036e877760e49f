#pragma once
// The component through which the core uses the filter engine. It owns the current engine,
// builds a new one from the enabled filter lists and the user's rules on a build thread of its
// own whenever asked, puts it in place when it is ready, and answers the match questions of the
// filtering threads against whichever engine is current. Matching never waits for a build.
//
// Threads: the owner calls Reload, Start, Shutdown, MarkReloaded and the setters; any number of
// filtering threads call the match operations; one build thread at a time builds, installs its
// engine and fires OnEngineReloaded. A match takes its own reference to the current engine
// under a mutex held only for that copy (and by the swap only for the exchange), then matches
// without a lock: a match in progress finishes on the engine it started with, the next one sees
// the new engine, and neither side can starve the other.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cosmetic/cosmetic_result_interface.h"
#include "engine/engine_interface.h"
#include "foundation/joined_threads.h"
#include "foundation/log.h"
#include "rules/matching_result_interface.h"
#include "rules/network_rule_interface.h"
#include "rules/url/request_type.h"

namespace veq {

class IRuleStorage;
using IRuleStoragePtr = std::shared_ptr<IRuleStorage>;
class IRuleList;
using IRuleListPtr = std::shared_ptr<const IRuleList>;

// One filter list given to an engine build.
struct TFilterInfo {
  int FilterId = 0;      // below kMaxListId
  std::string FilePath;  // the list file
  // An untrusted list loses its script and scriptlet rules and its rules with advanced
  // modifiers: a list from any address must not put code into every page.
  bool Trusted = true;
};

// One filter list of the engine in place, with the text it was built from.
struct TLoadedList {
  int FilterId = 0;
  std::shared_ptr<const std::string> Text;
};

class TVEQEngine {
 public:
  // Makes the engine of one build from its rule storage; may raise.
  using TEngineBuilder = std::function<IEnginePtr(const IRuleStoragePtr& storage)>;
  using TNotifyEvent = std::function<void(TVEQEngine& sender)>;

  // Without a builder every build scans its storage with CreateEngine(storage, false).
  explicit TVEQEngine(TEngineBuilder builder = {});
  // Refuses new builds and waits, however long it takes, for a running one to end. Never
  // destroy the component from its own OnEngineReloaded handler.
  ~TVEQEngine();
  TVEQEngine(const TVEQEngine&) = delete;
  TVEQEngine& operator=(const TVEQEngine&) = delete;

  // Fired on the build thread after a build has put a new engine in place, unless stopping.
  // Set it before the first Reload.
  TNotifyEvent OnEngineReloaded;

  // A discarding logger until the owner sets its own.
  ILogPtr Log() const { return log_.load(); }
  void SetLog(ILogPtr value);
  // While off every match operation answers null; GetRulesCount still answers.
  bool Enabled() const { return enabled_.load(); }
  void SetEnabled(bool value) { enabled_.store(value); }
  // The lists of the next build; a build copies them when it starts.
  std::vector<TFilterInfo> Filters() const;
  void SetFilters(std::vector<TFilterInfo> value);
  // The lists the engine in place was built from (a list that failed to load is not there;
  // the extra list is not either); empty before the first engine.
  std::vector<TLoadedList> LoadedLists() const;
  // The time stamp (TCommonUtils::getUnixTImestamp) of the last engine swap or MarkReloaded;
  // 0 before either.
  std::int64_t LastReload() const { return lastReload_.load(); }

  // Starts a build with the current Filters and, after them, `extraList` (may be null). While a
  // build runs the call is remembered instead, and of all calls during one build only the last
  // runs after it, once. Does nothing while stopping. Raises when the build thread cannot be
  // started, leaving the build state as it was.
  void Reload(IRuleListPtr extraList = nullptr);
  // Refuses builds from now on and drops a remembered one; waits at most `timeoutMs` for a
  // running build to end (it is not interrupted; its engine is still put in place, but no
  // event fires). The engine stays: the owner turns matching off with SetEnabled(false).
  void Shutdown(std::uint32_t timeoutMs);
  // Allows builds again after Shutdown.
  void Start();
  // Sets LastReload to now, for changes that do not go through the engine (the allowlist).
  void MarkReloaded();

  // Every Reload taken has a number, one more than the one before; a build ends with the number
  // of the last Reload it took in. So the engine in use holds every change asked for up to now
  // once the build numbered RequestedBuild() (read now) has ended.
  std::uint64_t RequestedBuild() const;
  // Waits until the build numbered `number`, or a later one, has ended (its engine in place, or
  // failed), at most `bound` or until `stop` is asked; whether it has.
  bool AwaitBuild(std::uint64_t number, std::chrono::milliseconds bound,
                  std::stop_token stop) const;

  // The match operations answer null (or 0) without an engine and never raise: an error of the
  // engine is swallowed and answered with null.
  int GetRulesCount() const;
  IMatchingResultPtr MatchRequest(const TMatchQuery& query) const;
  INetworkRulePtr MatchFrame(std::string_view url, std::string_view app) const;
  // The page's cosmetic rules, with the cosmetic options its matching result leaves on.
  ICosmeticResultPtr GetCosmeticResult(const TMatchQuery& query) const;
  // Null at once for an empty host.
  IMatchingResultPtr MatchHost(std::string_view host, std::uint16_t port,
                               std::string_view app) const;

 private:
  IEnginePtr CurrentEngine() const;
  // The build thread's body: reads the lists, builds the engine, then SetEngine.
  void Execute(const std::vector<TFilterInfo>& filters, const IRuleListPtr& extraList,
               std::uint64_t number);
  // The end of every build, on its thread. A null engine (a failed build) keeps the engine in
  // place with its lists. Lowers the running-build count last, after a remembered build has
  // started.
  void SetEngine(const IEnginePtr& engine, std::vector<TLoadedList> lists, std::uint64_t number);

  TEngineBuilder builder_;
  std::atomic<ILogPtr> log_;
  std::atomic<bool> enabled_{true};
  std::atomic<std::int64_t> lastReload_{0};

  mutable std::mutex engineLock_;  // guards engine_ and loaded_ only
  IEnginePtr engine_;
  std::vector<TLoadedList> loaded_;

  mutable std::mutex filtersLock_;
  std::vector<TFilterInfo> filters_;

  // Guards the build state below; never held while a build runs or an event fires.
  mutable std::mutex buildLock_;
  // runningBuilds_ was lowered, or endedBuild_ raised
  mutable std::condition_variable_any buildEnded_;
  bool building_ = false;
  bool pendingReload_ = false;
  IRuleListPtr pendingList_;
  bool stopping_ = false;
  int runningBuilds_ = 0;             // build threads started and not yet at their end
  std::uint64_t requestedBuild_ = 0;  // the number of the last Reload taken
  std::uint64_t endedBuild_ = 0;      // the number of the last build that ended
  // The build threads, joined once the count is 0: a thread that outlived the stop would still
  // run the library's code.
  TJoinedThreads builds_;
};

}  // namespace veq
