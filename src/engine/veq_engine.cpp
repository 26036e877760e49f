/*
 * Runs engine builds on background threads and serves matches from the engine installed last.
 * Reload starts Execute, which loads the lists, calls the builder and hands the result to
 * SetEngine; that swaps the engine in, fires the event, starts a remembered reload and finally
 * lowers the running count. Build state, filter settings and the current engine each have their
 * own mutex, so a match never touches the build lock. Shutdown and the destructor both set the
 * stopping flag and wait on the running count.
 */
#include "engine/veq_engine.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "engine/engine.h"
#include "engine/storage/rule_list.h"
#include "engine/storage/rule_storage.h"
#include "foundation/common_utils.h"
#include "foundation/exceptions.h"
#include "foundation/files/file_utils.h"
#include "rules/url/request.h"
#include "rules/url/url_utils.h"

namespace veq {

TVEQEngine::TVEQEngine(TEngineBuilder builder)
    : builder_(builder ? std::move(builder)
                       : [](const IRuleStoragePtr& storage) { return CreateEngine(storage); }),
      log_(std::make_shared<TEmptyLog>()) {}

TVEQEngine::~TVEQEngine() {
  std::unique_lock lock(buildLock_);
  stopping_ = true;
  pendingReload_ = false;
  pendingList_.reset();
  // The build thread touches this object until it has lowered the count under the lock.
  buildEnded_.wait(lock, [this] { return runningBuilds_ == 0; });
  // Joining with the lock held cannot deadlock: at a count of 0 a build thread has already made
  // its last acquisition of it.
  builds_.JoinAll();
}

void TVEQEngine::SetLog(ILogPtr value) {
  log_.store(value ? std::move(value) : std::make_shared<TEmptyLog>());
}

std::vector<TFilterInfo> TVEQEngine::Filters() const {
  std::lock_guard lock(filtersLock_);
  return filters_;
}

void TVEQEngine::SetFilters(std::vector<TFilterInfo> value) {
  std::lock_guard lock(filtersLock_);
  filters_ = std::move(value);
}

// Suppose build 1 runs when calls 2 and 3 arrive: only the list of call 3 is kept. When build 1
// ends, the remembered call goes through here again and takes number 4, so callers waiting for 2
// or 3 are both satisfied once 4 has ended.
void TVEQEngine::Reload(IRuleListPtr extraList) {
  std::lock_guard lock(buildLock_);
  if (stopping_) return;
  ++requestedBuild_;
  if (building_) {
    pendingReload_ = true;
    pendingList_ = std::move(extraList);
    return;
  }
  building_ = true;
  ++runningBuilds_;
  pendingReload_ = false;
  pendingList_.reset();
  try {
    // The lambda owns a copy of the filters, so a later SetFilters does not affect this build.
    // Filters() takes filtersLock_ while buildLock_ is held; code that needs both must keep that
    // order.
    builds_.Start([this, filters = Filters(), extraList = std::move(extraList),
                   number = requestedBuild_] { Execute(filters, extraList, number); });
  } catch (...) {
    // No thread will reach SetEngine to undo these two. Left set, building_ would make later calls
    // wait for a build that never ends, and the count would block the destructor.
    building_ = false;
    --runningBuilds_;
    buildEnded_.notify_all();
    throw;
  }
}

IEnginePtr TVEQEngine::CurrentEngine() const {
  std::lock_guard lock(engineLock_);
  return engine_;
}

std::vector<TLoadedList> TVEQEngine::LoadedLists() const {
  std::lock_guard lock(engineLock_);
  return loaded_;
}

void TVEQEngine::Execute(const std::vector<TFilterInfo>& filters, const IRuleListPtr& extraList,
                         std::uint64_t number) {
  IEnginePtr engine;
  std::vector<TLoadedList> loaded;
  try {
    std::vector<IRuleListPtr> lists;
    lists.reserve(filters.size() + 1);
    loaded.reserve(filters.size());
    for (const TFilterInfo& filter : filters) {
      // A separate try for each filter lets the build go on with the remaining lists when one
      // cannot be loaded.
      try {
        auto list = std::make_shared<const TStringRuleList>(
            filter.FilterId, TFileUtils::ReadTextFromFile(filter.FilePath), false, !filter.Trusted,
            !filter.Trusted);
        // Must come before the move below, which leaves `list` null.
        loaded.push_back({filter.FilterId, list->Text()});
        lists.push_back(std::move(list));
      } catch (const std::exception& e) {
        Log()->Error("Engine creation: failed to load filter " + std::to_string(filter.FilterId) +
                     " (" + filter.FilePath + "): " + e.what());
      }
    }
    if (extraList) lists.push_back(extraList);
    engine = builder_(std::make_shared<TRuleStorage>(std::move(lists)));
  } catch (const std::exception& e) {
    Log()->Error(std::string("Engine creation failed: ") + ExceptionClassName(e) + ": " + e.what());
  }
  // Also called with a null engine after a failure, because SetEngine is what ends the build and
  // lowers the running count.
  SetEngine(engine, std::move(loaded), number);
}

void TVEQEngine::SetEngine(const IEnginePtr& engine, std::vector<TLoadedList> lists,
                           std::uint64_t number) {
  // Kept until the build's end, so that the old engine is usually freed on this thread rather
  // than by the filtering thread that drops it last.
  IEnginePtr previous;
  if (engine) {
    {
      std::lock_guard lock(engineLock_);
      previous = std::exchange(engine_, engine);
      // The swap leaves the old texts in the parameter, so they are released after engineLock_ has
      // been given up.
      loaded_.swap(lists);
    }
    lastReload_.store(TCommonUtils::getUnixTImestamp());
  }

  bool pending = false;
  IRuleListPtr pendingList;
  bool stopping = false;
  {
    std::lock_guard lock(buildLock_);
    // The remembered call is taken and building_ cleared under one lock. A Reload therefore either
    // is picked up here or finds building_ false and starts a build itself.
    pending = std::exchange(pendingReload_, false);
    pendingList = std::move(pendingList_);
    pendingList_.reset();
    building_ = false;
    stopping = stopping_;
    endedBuild_ = std::max(endedBuild_, number);
  }
  buildEnded_.notify_all();

  if (!stopping) {
    if (engine && OnEngineReloaded) {
      try {
        // Runs without a lock, so the handler may call Reload or the match operations.
        OnEngineReloaded(*this);
      } catch (const std::exception& e) {
        Log()->Error(std::string("Engine update failed: ") + e.what());
      }
    }
    if (pending) {
      try {
        // Raises the count to 2 while this thread is still finishing, so it does not touch 0
        // between two chained builds and a waiting destructor stays asleep.
        Reload(std::move(pendingList));
      } catch (const std::exception& e) {
        Log()->Error(std::string("Engine update failed: ") + e.what());
      }
    }
  }

  // Dropped before the count falls, so that a destructor waiting for 0 also waits for this
  // release.
  previous.reset();
  pendingList.reset();
  // Last touch of this object by the build thread: the destructor may run as soon as the
  // lock is released.
  std::lock_guard lock(buildLock_);
  --runningBuilds_;
  buildEnded_.notify_all();
}

void TVEQEngine::Shutdown(std::uint32_t timeoutMs) {
  std::unique_lock lock(buildLock_);
  stopping_ = true;
  pendingReload_ = false;
  pendingList_.reset();
  if (buildEnded_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return runningBuilds_ == 0; })) {
    // Joins at once because the count is 0. After a timeout the thread is left to the destructor
    // or a later Shutdown.
    builds_.JoinAll();
    return;
  }
  lock.unlock();
  Log()->Warning("[Engine] Shutdown timed out after " + std::to_string(timeoutMs) +
                 " ms with a build still running.");
}

void TVEQEngine::Start() {
  std::lock_guard lock(buildLock_);
  stopping_ = false;
}

void TVEQEngine::MarkReloaded() { lastReload_.store(TCommonUtils::getUnixTImestamp()); }

std::uint64_t TVEQEngine::RequestedBuild() const {
  std::lock_guard lock(buildLock_);
  return requestedBuild_;
}

bool TVEQEngine::AwaitBuild(std::uint64_t number, std::chrono::milliseconds bound,
                            std::stop_token stop) const {
  std::unique_lock lock(buildLock_);
  // A number that has already ended answers true without waiting, as does 0, the starting value. A
  // timeout or a stop request gives false unless the build has ended by then.
  return buildEnded_.wait_for(lock, stop, bound, [&] { return endedBuild_ >= number; });
}

int TVEQEngine::GetRulesCount() const {
  try {
    const IEnginePtr engine = CurrentEngine();
    return engine ? engine->GetRulesCount() : 0;
  } catch (...) {
    return 0;
  }
}

IMatchingResultPtr TVEQEngine::MatchRequest(const TMatchQuery& query) const {
  if (!Enabled()) return nullptr;
  try {
    const IEnginePtr engine = CurrentEngine();
    if (!engine) return nullptr;
    return engine->MatchRequest(query);
  } catch (...) {
    return nullptr;
  }
}

INetworkRulePtr TVEQEngine::MatchFrame(std::string_view url, std::string_view app) const {
  if (!Enabled()) return nullptr;
  try {
    const IEnginePtr engine = CurrentEngine();
    return engine ? engine->MatchFrame(url, app) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

ICosmeticResultPtr TVEQEngine::GetCosmeticResult(const TMatchQuery& query) const {
  if (!Enabled()) return nullptr;
  try {
    // One engine for both questions, even if a swap comes between them.
    const IEnginePtr engine = CurrentEngine();
    if (!engine) return nullptr;
    // The page is matched first because its result decides which cosmetic options the second
    // question is asked with.
    const IMatchingResultPtr result = engine->MatchRequest(query);
    if (!result) return nullptr;
    // The page itself, its bare host as the source.
    const TRequest page(query.Url, TURLUtils::GetHost(query.Url), TRequestType::Document, query.App,
                        THTTPMethod::UNDEFINED);
    return engine->GetCosmeticResult(page, result->GetCosmeticOption());
  } catch (...) {
    return nullptr;
  }
}

IMatchingResultPtr TVEQEngine::MatchHost(std::string_view host, std::uint16_t port,
                                         std::string_view app) const {
  if (host.empty() || !Enabled()) return nullptr;
  try {
    const IEnginePtr engine = CurrentEngine();
    return engine ? engine->MatchHost(host, port, app) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace veq
