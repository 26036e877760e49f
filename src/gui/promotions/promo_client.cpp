/*
 * Turns the promotion service's JSON answer into the offer held in FPromo and keeps two files: the
 * raw answer and the client's own state. The constructor restores both through LoadState and
 * ApplyAnswer, so a cached offer is there before any fetch. CheckForPromo downloads a new answer
 * on its calling thread, has ApplyFetched change the fields on the main thread, then fetches the
 * pictures on its own thread and raises OnPromoUpdated. No lock guards the fields: changes belong
 * in the main-thread step, and FLastFetchTime is atomic because ShouldFetch reads it outside that
 * step.
 */
#include "gui/promotions/promo_client.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <charconv>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "foundation/files/file_utils.h"
#include "foundation/filters/maker_settings.h"
#include "foundation/net/internet_component.h"
#include "foundation/settings/settings_component.h"
#include "foundation/text/json_reader.h"
#include "foundation/text/json_writer.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "gui/localization/languages.h"
#include "gui/seams/clock.h"

namespace veq {
namespace {

constexpr std::string_view kCacheFile = "promo_cache.json";
constexpr std::string_view kStateFile = "promo_state.json";
constexpr std::int64_t kStartDelaySeconds = 500;
constexpr std::int64_t kFetchIntervalSeconds = 86400;

// The state file's strings: \u escapes outside printable ASCII, "/" as it is.
constexpr TJsonStringStyle kStateStyle{.EscapeNonAscii = true, .ShortBackspaceFormFeed = false};

// The main thread runs `step` while the caller waits; on the main thread it runs at once.
void RunOnMainThread(const std::function<void()>& step) {
  // A blocking queued call to the caller's own thread would deadlock, hence the direct call there.
  // Because the caller is blocked until the step ends, the step may capture the caller's locals by
  // reference.
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() == application->thread()) {
    step();
  } else {
    QMetaObject::invokeMethod(application, step, Qt::BlockingQueuedConnection);
  }
}

// The file as UTF-8 text (a byte-order mark dropped); empty when it cannot be read.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return DecodeText(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Arrays, strings and numbers become a null value, so callers need one is_object test before they
// look up keys.
nlohmann::json ReadPromoObject(const std::string& text) {
  nlohmann::json value = ReadJson<nlohmann::json>(text, false);
  return value.is_object() ? value : nlohmann::json();
}

// ReadText drops the mark again, so the JSON parser does not meet it.
void WriteWithBom(const std::string& path, std::string_view text) {
  std::string content(kUtf8ByteOrderMark);
  content += text;
  TFileUtils::WriteAllTextAtomic(path, content);
}

// A missing key and a value of another type both give an empty text instead of raising, so a
// number under "name" reads as "".
std::string PromoText(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Digits that are not a number read as 0.
unsigned DatePart(std::string_view text, std::size_t start, std::size_t length) {
  // substr raises when start lies past the end, so a short date such as "2025" has to leave here
  // with 0 for month and day.
  if (start >= text.size()) return 0;
  const std::string_view part = text.substr(start, length);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The whole part must be digits: "03" gives 3, but "3-" from "2025-3-31" stops at the dash and
  // gives 0.
  return error != std::errc() || end != part.data() + part.size() ? 0 : value;
}

// A text missing from the style clears the one in the target, while a missing or non-numeric
// overlayAlpha keeps the old value.
void ApplyStyle(const nlohmann::json& style, TPromoStyle& target) {
  target.CtaBg = PromoText(style, "ctaBg");
  target.CtaText = PromoText(style, "ctaText");
  target.BadgeBg = PromoText(style, "badgeBg");
  target.BadgeText = PromoText(style, "badgeText");
  target.BadgeBorder = PromoText(style, "badgeBorder");
  target.HeadlineColor = PromoText(style, "headlineColor");
  target.SubtitleColor = PromoText(style, "subtitleColor");
  target.OverlayColor = PromoText(style, "overlayColor");
  const auto alpha = style.find("overlayAlpha");
  if (alpha != style.end() && alpha->is_number()) target.OverlayAlpha = alpha->get<double>();
}

bool ContainsIgnoreCase(const std::vector<std::string>& list, std::string_view id) {
  for (const std::string& item : list) {
    if (EqualsIgnoreAsciiCase(item, id)) return true;
  }
  return false;
}

// The comma goes before each item except the first, so an empty list gives [] and two ids give
// ["a","b"].
void AppendStringArray(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    AppendJsonString(out, items[i], kStateStyle);
    out += '"';
  }
  out += ']';
}

}  // namespace

// The folder is created first so that later writes have a place to go; a failure there is ignored.
// Applying the cached answer leaves FLastFetchTime and FCachedPromoId as LoadState set them, so a
// restart does not count as a fetch. If the cached answer raises, FPromo stays null and the client
// starts without an offer.
TPromoClient::TPromoClient(TVEQInternetComponent& internet, const TSettingsComponent& settings)
    : FInternetComponent(internet),
      FSettings(settings),
      FAppStartTime(Now()),
      FCacheDir(DefaultCacheDir()) {
  std::error_code ignored;
  std::filesystem::create_directories(FCacheDir, ignored);
  LoadState();
  try {
    ApplyAnswer(ReadText(CachePath(kCacheFile)));
  } catch (...) {
  }
}

TPromoClient::~TPromoClient() = default;

// The closing "/" is required, because CachePath appends the file name directly.
std::string TPromoClient::DefaultCacheDir() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString() +
         "/tessaline/promo/";
}

// A variable that is set but empty counts as not set. Trailing slashes go because CheckForPromo
// appends a path that begins with one.
std::string TPromoClient::ServiceBase() {
  const char* variable = ::getenv(std::string(kPromoServiceEnv).c_str());
  std::string base = variable != nullptr && *variable != '\0' ? variable : VEQ_PROMO_SERVICE_BASE;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The first test uses the time since construction, the second the stored time of the last fetch.
// With whole seconds, "> 86400 - 1" means that exactly 86400 seconds after the last fetch the next
// one is due. A stored time of 0, as on a first run, passes the second test.
bool TPromoClient::ShouldFetch() const {
  const auto running = std::chrono::floor<std::chrono::seconds>(Now() - FAppStartTime);
  if (running.count() < kStartDelaySeconds) return false;
  return LocalTimestamp() - FLastFetchTime > kFetchIntervalSeconds - 1;
}

void TPromoClient::CheckForPromo() {
  if (!ShouldFetch()) return;
  try {
    std::string language = FSettings.GetLanguage();
    if (language.empty()) language = TVEQLanguages::GetSystemLanguage();
    const QByteArray code =
        QUrl::toPercentEncoding(QString::fromStdString(TVEQLanguages::NameToCode(language)));
    const std::string body = FInternetComponent.GetUrlContent(
        ServiceBase() + "/api/promo/active?lang=" + code.toStdString());
    // FLastFetchTime is still untouched here, so an empty body leaves the fetch due and the next
    // call tries again.
    if (body.empty()) return;

    TPictureTargets pictures;
    std::unique_ptr<TPromoData> result;
    std::exception_ptr failure;
    RunOnMainThread([&] {
      // An exception must not escape into the main thread's event loop, so it is caught inside the
      // step and carried back to the waiting thread, which then stops without downloads or an
      // event.
      try {
        ApplyFetched(body, pictures, result);
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (failure) return;
    DownloadPictures(pictures);
    // The event still follows when a picture download failed, since DownloadPictures keeps its
    // exceptions to itself. The handler gets the copy made on the main thread, not FPromo, which
    // may change meanwhile.
    if (OnPromoUpdated) OnPromoUpdated(*this, result.get());
  } catch (...) {
  }
}

void TPromoClient::ApplyFetched(const std::string& body, TPictureTargets& pictures,
                                std::unique_ptr<TPromoData>& result) {
  // A copy, because FCachedPromoId is overwritten below while the old id is still needed to find
  // the old pictures.
  const std::string oldId = FCachedPromoId;
  try {
    WriteWithBom(CachePath(kCacheFile), body);
  } catch (...) {
  }
  // May raise on an impossible end date. The fetch time, ids and state file are then left alone,
  // so the fetch stays due.
  const bool applied = ApplyAnswer(body);
  FLastFetchTime = LocalTimestamp();
  // With an offer in place, a changed id removes the former pictures: going from "spring" to
  // "summer" deletes spring_banner.webp and spring_mobile.webp. With the same id they stay, and
  // DownloadPictures skips them. Without an offer, the old pictures and the cached id both go. An
  // answer refused for its id touches neither.
  if (applied && FPromo) {
    if (FPromo->Id != oldId) DeletePictures(oldId);
    FCachedPromoId = FPromo->Id;
    pictures = {{"backgroundImage", FPromo->BannerImagePath},
                {"mobileBackgroundImage", FPromo->MobileImagePath}};
  } else if (applied) {
    DeletePictures(oldId);
    FCachedPromoId.clear();
  }
  // Comes after the changes above so that the file records the new fetch time and id together.
  SaveState();
  if (FPromo) result = std::make_unique<TPromoData>(*FPromo);
}

bool TPromoClient::ApplyAnswer(const std::string& text) {
  const nlohmann::json answer = ReadPromoObject(text);
  // An answer that is not an object, or has no boolean "active", changes nothing but still counts
  // as applied. Only an explicit false withdraws the offer.
  if (!answer.is_object()) return true;
  const auto active = answer.find("active");
  if (active == answer.end() || !active->is_boolean()) return true;
  if (!active->get<bool>()) {
    FPromo.reset();
    return true;
  }
  // An id names files in the cache folder: any other form leaves the offer as it is.
  if (!IsSafePromoId(PromoText(answer, "id"))) return false;

  // Built aside so that a date that does not exist leaves the offer whole.
  TPromoData promo = FPromo ? *FPromo : TPromoData();
  promo.Id = PromoText(answer, "id");
  promo.Name = PromoText(answer, "name");
  promo.CouponCode = PromoText(answer, "couponCode");
  promo.Headline = PromoText(answer, "headline");
  promo.Subtitle = PromoText(answer, "subtitle");
  promo.DiscountBadge = PromoText(answer, "discountBadge");
  promo.CtaText = PromoText(answer, "ctaText");
  promo.PricingUrl = PromoText(answer, "pricingUrl");
  const auto discount = answer.find("discountPercent");
  if (discount != answer.end() && discount->is_number_integer()) {
    promo.DiscountPercent = discount->get<int>();
  }
  const std::string endDate = PromoText(answer, "endDate");
  // The parts are taken by position, as in "2025-03-31": 2025 at 0, 3 at 5 and 31 at 8. Anything
  // after the tenth character is ignored. If a part reads as 0 the end date is left alone, while
  // "2025-02-30" has three usable parts and raises because no such day exists.
  const unsigned year = DatePart(endDate, 0, 4);
  const unsigned month = DatePart(endDate, 5, 2);
  const unsigned day = DatePart(endDate, 8, 2);
  if (year != 0 && month != 0 && day != 0) {
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                           std::chrono::month(month), std::chrono::day(day)};
    if (!date.ok()) throw std::invalid_argument("the offer's end date does not exist");
    promo.EndDate = date;
  }
  const auto style = answer.find("style");
  if (style != answer.end() && style->is_object()) ApplyStyle(*style, promo.Style);
  promo.BannerImagePath = CachePath(promo.Id + "_banner.webp");
  promo.MobileImagePath = CachePath(promo.Id + "_mobile.webp");

  // The banner keeps pointing at the same offer object.
  if (FPromo) {
    *FPromo = std::move(promo);
  } else {
    FPromo = std::make_unique<TPromoData>(std::move(promo));
  }
  return true;
}

void TPromoClient::DownloadPictures(const TPictureTargets& pictures) {
  if (pictures.empty()) return;
  try {
    // The picture addresses are not kept in TPromoData, so they are read back from the answer that
    // ApplyFetched stored.
    const nlohmann::json answer = ReadPromoObject(ReadText(CachePath(kCacheFile)));
    if (!answer.is_object()) return;
    for (const auto& [key, target] : pictures) {
      const std::string url = PromoText(answer, key.c_str());
      std::error_code ignored;
      if (!url.empty() && !std::filesystem::exists(target, ignored)) {
        FInternetComponent.GetUrlFile(url, target);
      }
    }
  } catch (...) {
  }
}

void TPromoClient::DeletePictures(const std::string& promoId) const {
  // Also covers the empty id of a client that had no offer, for which there is nothing to delete.
  if (!IsSafePromoId(promoId)) return;
  std::error_code ignored;
  std::filesystem::remove(CachePath(promoId + "_banner.webp"), ignored);
  std::filesystem::remove(CachePath(promoId + "_mobile.webp"), ignored);
}

// The pointer refers to the client's own object: a later answer can change its contents in place,
// and an inactive one destroys it. Callers should ask again instead of keeping it.
const TPromoData* TPromoClient::GetActivePromo() const {
  if (!FPromo || !FPromo->IsValid()) return nullptr;
  std::error_code ignored;
  if (std::filesystem::exists(FPromo->BannerImagePath, ignored) ||
      std::filesystem::exists(FPromo->MobileImagePath, ignored)) {
    return FPromo.get();
  }
  return nullptr;
}

bool TPromoClient::IsPopupShown(std::string_view promoId) const {
  return ContainsIgnoreCase(FShownPopups, promoId);
}

bool TPromoClient::IsBannerDismissed(std::string_view promoId) const {
  return ContainsIgnoreCase(FDismissedBanners, promoId);
}

// A repeated id is stored again, which does not affect the lookup.
void TPromoClient::MarkPopupShown(const std::string& promoId) {
  FShownPopups.push_back(promoId);
  SaveState();
}

void TPromoClient::MarkBannerDismissed(const std::string& promoId) {
  FDismissedBanners.push_back(promoId);
  SaveState();
}

void TPromoClient::LoadState() {
  // Defaults come first so that an absent or unreadable file leaves a usable empty state, with a
  // fetch due by date. If reading raises midway, the values read up to then remain.
  FLastFetchTime = 0;
  FShownPopups.clear();
  FDismissedBanners.clear();
  FCachedPromoId.clear();
  try {
    const nlohmann::json state = ReadPromoObject(ReadText(CachePath(kStateFile)));
    if (!state.is_object()) return;
    const auto last = state.find("lastFetchTime");
    if (last != state.end() && last->is_number_integer())
      FLastFetchTime = last->get<std::int64_t>();
    // An id that could not name a cache file names none.
    const std::string cached = PromoText(state, "cachedPromoId");
    if (IsSafePromoId(cached)) FCachedPromoId = cached;
    for (const auto& [key, list] : {std::pair{"shownPopups", &FShownPopups},
                                    std::pair{"dismissedBanners", &FDismissedBanners}}) {
      const auto found = state.find(key);
      if (found == state.end() || !found->is_array()) continue;
      for (const nlohmann::json& item : *found) {
        // Entries that are not strings are skipped one by one, so the rest of the list survives.
        if (item.is_string()) list->push_back(item.get<std::string>());
      }
    }
  } catch (...) {
  }
}

// Builds the object by hand in a fixed key order; an untouched client gives
// {"lastFetchTime":0,"cachedPromoId":"","shownPopups":[],"dismissedBanners":[]}. A failed write is
// ignored, and the fields in memory go on serving this run.
void TPromoClient::SaveState() const {
  std::string text = "{\"lastFetchTime\":" + std::to_string(FLastFetchTime.load());
  text += ",\"cachedPromoId\":\"";
  AppendJsonString(text, FCachedPromoId, kStateStyle);
  text += "\",\"shownPopups\":";
  AppendStringArray(text, FShownPopups);
  text += ",\"dismissedBanners\":";
  AppendStringArray(text, FDismissedBanners);
  text += '}';
  try {
    WriteWithBom(CachePath(kStateFile), text);
  } catch (...) {
  }
}

}  // namespace veq
