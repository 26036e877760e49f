/*
 * Decides whether an offer is still running and whether an id may become part of a cache file's
 * name.
 */
#include "gui/promotions/promo_data.h"

#include "gui/seams/clock.h"

namespace veq {

bool TPromoData::IsValid() const {
  const auto today =
      std::chrono::year_month_day(std::chrono::sys_days(std::chrono::floor<std::chrono::days>(
          std::chrono::sys_seconds(std::chrono::seconds(LocalTimestamp())))));
  // The end date itself still counts as valid. The zero date lies before today, so an offer
  // without an end date is invalid.
  return !Id.empty() && today <= EndDate;
}

bool IsSafePromoId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    if (!safe) return false;
  }
  return true;
}

}  // namespace veq
