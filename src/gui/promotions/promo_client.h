#pragma once
// The promotion client: fetches the maker's current offer at most once a day (never in the first
// 500 s of a run), keeps the answer, the offer's two pictures and its own state in the user's
// cache folder ($XDG_CACHE_HOME/tessaline/promo/), remembers which popups were shown and which
// banners were closed, and tells the main window when a fetch brought an answer. The service's
// base address is a build setting that $TESSALINE_PROMO_SERVICE overrides (tests point it at a
// loopback server).
//
// CheckForPromo runs on a worker thread and blocks it for the downloads; every change of the
// client's fields and files runs in one step on the main thread, which the worker waits for. All
// other members are called on the main thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/promotions/promo_data.h"

namespace veq {

class TSettingsComponent;
class TVEQInternetComponent;

inline constexpr std::string_view kPromoServiceEnv = "TESSALINE_PROMO_SERVICE";

class TPromoClient {
 public:
  // Raised on the fetching thread with a copy of the offer the fetch left (null for none).
  using TPromoFetchEvent = std::function<void(TPromoClient& sender, const TPromoData* promo)>;

  // Creates the cache folder, loads the state and applies the cached answer; never raises. The
  // component downloads, the settings give App/Language; both outlive the client.
  TPromoClient(TVEQInternetComponent& internet, const TSettingsComponent& settings);
  ~TPromoClient();
  TPromoClient(const TPromoClient&) = delete;
  TPromoClient& operator=(const TPromoClient&) = delete;

  // $XDG_CACHE_HOME (when absolute, else ~/.cache) + "/tessaline/promo/".
  static std::string DefaultCacheDir();
  // The service's base address without a trailing "/".
  static std::string ServiceBase();

  bool ShouldFetch() const;
  // Fetches and applies the current offer when one is due; errors end it silently.
  void CheckForPromo();
  // The offer to show: valid and with at least one of its pictures cached; else null.
  const TPromoData* GetActivePromo() const;
  // ASCII case ignored.
  bool IsPopupShown(std::string_view promoId) const;
  bool IsBannerDismissed(std::string_view promoId) const;
  // Record the id and save the state.
  void MarkPopupShown(const std::string& promoId);
  void MarkBannerDismissed(const std::string& promoId);

  const std::string& CacheDir() const { return FCacheDir; }
  std::int64_t LastFetchTime() const { return FLastFetchTime; }
  const std::string& CachedPromoId() const { return FCachedPromoId; }

  TPromoFetchEvent OnPromoUpdated;

 private:
  // Where the fetch's pictures come from and go to: (address key, target file).
  using TPictureTargets = std::vector<std::pair<std::string, std::string>>;

  std::string CachePath(std::string_view name) const { return FCacheDir + std::string(name); }
  void LoadState();
  void SaveState() const;
  // Applies the answer to the offer; false when it was not applied for an unsafe id. An end date
  // that does not exist raises, and the offer stays as it was.
  bool ApplyAnswer(const std::string& text);
  // The fetch's step on the main thread: cache, offer, fetch time, old pictures and state.
  void ApplyFetched(const std::string& body, TPictureTargets& pictures,
                    std::unique_ptr<TPromoData>& result);
  void DownloadPictures(const TPictureTargets& pictures);
  void DeletePictures(const std::string& promoId) const;

  std::unique_ptr<TPromoData> FPromo;
  TVEQInternetComponent& FInternetComponent;
  const TSettingsComponent& FSettings;
  // Written on the main thread, read by ShouldFetch on the fetching thread too.
  std::atomic<std::int64_t> FLastFetchTime = 0;
  std::vector<std::string> FShownPopups;
  std::vector<std::string> FDismissedBanners;
  std::string FCachedPromoId;
  std::chrono::system_clock::time_point FAppStartTime;
  std::string FCacheDir;
};

}  // namespace veq
