#pragma once
// What the promotion tests share: a user cache folder and settings in a temporary folder, a
// clock the test moves, webp pictures made at test time, and a scripted loopback HTTPS server
// that answers "/api/promo/active?lang=en" with the test's current answer and serves the
// pictures by path.

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/files/paths.h"
#include "foundation/net/internet_component.h"
#include "foundation/settings/settings_component.h"
#include "gui/promotions/promo_client.h"
#include "gui/seams/clock.h"
#include "tests/support/https_test_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

// A picture in the given format ("WEBP", "PNG"), of one colour with a darker left half, stored
// without loss.
inline std::string PictureBytes(int width, int height, QColor color, const char* format = "WEBP") {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width / 2; ++x) image.setPixelColor(x, y, color.darker(200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 100);
  return bytes.toStdString();
}

class PromoFixture {
  TempDir dir_;
  bool pathsReady_ = (TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/"), true);
  ScopedEnv cache_{"XDG_CACHE_HOME", (dir_.Path() + "cache").c_str()};
  std::chrono::system_clock::time_point now_ =
      std::chrono::sys_days(std::chrono::year(2026) / 6 / 15) + std::chrono::hours(12);
  ScopedSeam<TClock> clock_{&SetClock, [this] { return now_; }};
  std::mutex lock_;
  std::map<std::string, std::pair<int, std::string>> files_;

 public:
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  static constexpr std::string_view kAnswerTarget = "/api/promo/active?lang=en";

  PromoFixture() {
    component.SetCaFile(server_.CaFile());
    Serve("/banner.webp", PictureBytes(200, 50, QColor(40, 120, 200)));
    Serve("/mobile.webp", PictureBytes(80, 110, QColor(200, 80, 40)));
  }

  // The test's temporary folder, with its trailing "/".
  std::string Folder() const { return dir_.Path(); }
  // The cache folder the client uses, with its trailing "/".
  std::string CacheDir() const { return dir_.Path() + "cache/tessaline/promo/"; }
  std::string Url(const std::string& path) const { return server_.BaseUrl() + path; }

  void Serve(const std::string& path, const std::string& body, int status = 200) {
    std::lock_guard lock(lock_);
    files_[path] = {status, body};
  }
  void ServeAnswer(const std::string& body, int status = 200) {
    Serve(std::string(kAnswerTarget), body, status);
  }
  // An active offer with both pictures of this server; `changes` are merged over it.
  nlohmann::json Offer(const std::string& id, const std::string& endDate,
                       const nlohmann::json& changes = nlohmann::json::object()) const {
    nlohmann::json offer = {{"active", true},
                            {"id", id},
                            {"name", "Spring"},
                            {"discountPercent", 40},
                            {"couponCode", "SPRING40"},
                            {"endDate", endDate},
                            {"headline", "Spring sale"},
                            {"subtitle", "Every plan, this week only"},
                            {"discountBadge", "-40%"},
                            {"ctaText", "See the offer"},
                            {"pricingUrl", "https://tessaline.test/pricing"},
                            {"backgroundImage", Url("/banner.webp")},
                            {"mobileBackgroundImage", Url("/mobile.webp")},
                            {"style", {{"ctaBg", "#102030"}, {"overlayAlpha", 0.3}}}};
    offer.merge_patch(changes);
    return offer;
  }

  // How often the server was asked for `target`.
  int Hits(const std::string& target) const {
    int hits = 0;
    for (const HttpRequest& request : server_.Requests()) hits += request.Target == target;
    return hits;
  }

  // The local date `days` from the clock's today, as "YYYY-MM-DD".
  static std::string LocalDate(int days) {
    const auto day = std::chrono::floor<std::chrono::days>(
                         std::chrono::sys_seconds(std::chrono::seconds(LocalTimestamp()))) +
                     std::chrono::days(days);
    const std::chrono::year_month_day date(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
  }

  void Advance(std::chrono::seconds by) { now_ += by; }

  TVEQInternetComponent component;
  TSettingsComponent settings;

 private:
  HttpResponse Answer(const HttpRequest& request) {
    std::lock_guard lock(lock_);
    const auto found = files_.find(request.Target);
    if (found == files_.end()) return {404, "Not Found", {}, ""};
    return {
        found->second.first, found->second.first == 200 ? "OK" : "Error", {}, found->second.second};
  }

  HttpsTestServer server_{HttpsTestServer::Transport::Tls,
                          [this](const HttpRequest& request) { return Answer(request); }};
  ScopedEnv base_{std::string(kPromoServiceEnv).c_str(), server_.BaseUrl().c_str()};
};

}  // namespace veq::test
