/*
 * Words a list's last download failure for the user as a localized sentence, with the time in the
 * local zone.
 */
#include "gui/filters/list_status.h"

#include <QDateTime>
#include <QLocale>

#include "gui/localization/localization.h"
#include "gui/text_format.h"

namespace veq {

std::string LocalDateTimeText(std::int64_t unixSeconds) {
  return QLocale()
      .toString(QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime(), QLocale::ShortFormat)
      .toStdString();
}

std::string ListFailureText(const TDownloadFailure& failure) {
  if (failure.time == 0) return {};
  const std::string when = LocalDateTimeText(failure.time);
  // Uses a text of its own with a single %s, so that no colon is left dangling after the time.
  if (failure.reason.empty()) {
    return FormatText(
        LocalizedText("TfilterFrameRow.DownloadFailedAt", "Last download failed on %s"), {when});
  }
  return FormatText(
      LocalizedText("TfilterFrameRow.DownloadFailed", "Last download failed on %s: %s"),
      {when, failure.reason});
}

}  // namespace veq
