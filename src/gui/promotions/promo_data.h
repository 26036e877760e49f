#pragma once
// One offer of the maker's promotion service as the desktop program keeps and shows it: its
// texts, end date, colours and the paths of its two cached pictures.

#include <chrono>
#include <string>
#include <string_view>

namespace veq {

// The offer's colours as texts (read with ParsePromoColor) and the overlay's strength, 0 to 1.
struct TPromoStyle {
  std::string CtaBg;
  std::string CtaText;
  std::string BadgeBg;
  std::string BadgeText;
  std::string BadgeBorder;
  std::string HeadlineColor;
  std::string SubtitleColor;
  std::string OverlayColor;
  double OverlayAlpha = 0;
};

struct TPromoData {
  std::string Id;
  std::string Name;
  int DiscountPercent = 0;
  std::string CouponCode;
  // The zero date (year, month and day 0) until the answer gives one.
  std::chrono::year_month_day EndDate{};
  std::string Headline;
  std::string Subtitle;
  std::string DiscountBadge;
  std::string CtaText;
  std::string PricingUrl;
  std::string BannerImagePath;
  std::string MobileImagePath;
  TPromoStyle Style;

  // An id and a local date (of the clock seam) not later than EndDate.
  bool IsValid() const;
};

// An id may name cache files only in this form: 1 to 64 of A-Z, a-z, 0-9, "_" and "-".
bool IsSafePromoId(std::string_view id);

}  // namespace veq
