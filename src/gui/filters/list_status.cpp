#include "gui/filters/list_status.h"

#include <QDateTime>
#include <QLocale>
#include <filesystem>
#include <system_error>

#include "foundation/files/file_utils.h"
#include "foundation/files/resources.h"
#include "foundation/filters/filter_manager.h"
#include "gui/localization/localization.h"
#include "gui/text_format.h"

namespace veq {

TListSource EnabledListSource(const TVEQFilterManager& manager) {
  // The core seeds a missing list 1 with this text, byte for byte, until a download replaces it.
  const std::string builtIn = ReadResourceText("filter1");
  TListSource source = TListSource::None;
  for (const IFilterPtr& filter : manager.GetEnabledFilters()) {
    const std::string path = filter->GetFilePath();
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size == 0) continue;
    if (size != builtIn.size() || TFileUtils::ReadTextFromFile(path) != builtIn) {
      return TListSource::Downloaded;
    }
    source = TListSource::BuiltInOnly;
  }
  return source;
}

std::string LocalDateTimeText(std::int64_t unixSeconds) {
  return QLocale()
      .toString(QDateTime::fromSecsSinceEpoch(unixSeconds).toLocalTime(), QLocale::ShortFormat)
      .toStdString();
}

std::string ListFailureText(const TDownloadFailure& failure) {
  if (failure.time == 0) return {};
  const std::string when = LocalDateTimeText(failure.time);
  if (failure.reason.empty()) {
    return FormatText(
        LocalizedText("TfilterFrameRow.DownloadFailedAt", "Last download failed on %s"), {when});
  }
  return FormatText(
      LocalizedText("TfilterFrameRow.DownloadFailed", "Last download failed on %s: %s"),
      {when, failure.reason});
}

}  // namespace veq
