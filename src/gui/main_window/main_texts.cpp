#include "gui/main_window/main_texts.h"

#include <QDateTime>
#include <QLocale>
#include <charconv>
#include <cmath>

#include "foundation/filters/maker_settings.h"
#include "foundation/text/text_case.h"
#include "gui/data_module.h"
#include "gui/localization/localization.h"
#include "gui/number_format.h"
#include "gui/text_format.h"
#include "gui/veq_helper.h"

namespace veq {
namespace {

constexpr const char* kProtectionArticle =
    "https://help." VEQ_MAKER_DOMAIN "/en/articles/7959237-how-does-protection-work";

std::string FontPiece(const std::string& text, bool dark) {
  return std::string("<font color=\"") + (dark ? "#E6EEFF" : "black") + "\">" + text + "</font>";
}

}  // namespace

TStatusView ProtectionStatusView(int layersOn, const TServiceInfo& info, bool dark) {
  TStatusView view;
  const std::string loaded = LoadedText(info, dark);
  if (layersOn == 0) {
    view.Status = TProtectionStatus::Disabled;
    view.Title = LocalizedText("TForm3.IDS_50", "DISABLED");
    view.FixNow = info.ServiceInitialized;
    view.Color = TStatusColor::Danger;
    view.Image = 1;
    view.Subtitle = loaded + "<br>" + LearnMoreLink();
  } else if (layersOn >= 4 && info.StateReceived) {
    view.Status = TProtectionStatus::Protected;
    view.Title = LocalizedText("TForm3.IDS_10", "You Are Protected");
    view.Color = TStatusColor::Success;
    view.Image = 0;
    view.Subtitle = loaded;
  } else if (layersOn >= 4) {
    // The layers are on but the core has not confirmed its state: nothing to fix here.
    view.Status = TProtectionStatus::Warning;
    view.Title = LocalizedText("TForm3.IDS_8", "Warning");
    view.Color = TStatusColor::SecondaryText;
    view.Image = 1;
    view.Subtitle = loaded;
  } else {
    view.Status = TProtectionStatus::Warning;
    view.Title = LocalizedText("TForm3.IDS_8", "Warning");
    view.FixNow = info.ServiceInitialized;
    view.Color = TStatusColor::SecondaryText;
    view.Image = 1;
    view.Subtitle = GapText() + "<br>" + loaded + "<br>" + LearnMoreLink();
  }
  return view;
}

std::string LoadedText(const TServiceInfo& info, bool dark) {
  if (!info.ServiceInitialized) return {};
  const TStateSetTo& state = info.State;
  const std::string rules =
      FormatCount(state.loadedRulesCount) + " " + LocalizedText("TForm3.IDS_2", "rules");
  const std::string filters =
      std::to_string(state.enabledFiltersCount) + " " + LocalizedText("TForm3.IDS_3", "filters");
  const std::string date = state.lastFilterChecked == 0 ? LocalizedText("TForm3.IDS_0", "never")
                                                        : LocalStampDate(state.lastFilterChecked);
  return FormatText(LocalizedText("TForm3.IDS_1", "Loaded %s from %s (last updated on %s)"),
                    {FontPiece(rules, dark), FontPiece(filters, dark), FontPiece(date, dark)});
}

std::string GapText() {
  const std::string text = LocalizedText(
      "TForm3.IDS_9",
      "There is a gap in your protection!<br>Turn on every real-time protection layer to fix.");
  const std::size_t br = text.find("<br>");
  return br == std::string::npos ? text : text.substr(br + 4);
}

std::string LearnMoreLink() {
  return std::string("<a href=\"") + kProtectionArticle + "\">" +
         LocalizedText("TForm3.IDS_49", "Learn more...") + "</a>";
}

std::string CopyrightLine() {
  return QString("© 2019–%1 Velmora. Tessaline blocks ads, trackers and threats.")
      .arg(QDate::currentDate().year())
      .toStdString();
}

std::string LocalStampDate(std::int64_t localSeconds) {
  // The seconds already are the wall clock: read them in UTC so that nothing shifts them again.
  const QDate date = QDateTime::fromSecsSinceEpoch(localSeconds, Qt::UTC).date();
  return QLocale().toString(date, QLocale::ShortFormat).toStdString();
}

std::string LocaleNumber(std::int64_t value) {
  return QLocale().toString(static_cast<qlonglong>(value)).toStdString();
}

std::string BlockedContentText(std::int64_t bytes) {
  const std::string size = FormatByteSize(bytes);
  const std::size_t space = size.find(' ');
  double number = 0;
  std::from_chars(size.data(), size.data() + space, number);
  // nearbyint rounds halves to even in the default rounding mode.
  return std::to_string(static_cast<long long>(std::nearbyint(number))) + size.substr(space);
}

std::string SavedTimeText(std::int64_t total) {
  const auto seconds =
      static_cast<std::int64_t>(std::floor(static_cast<long double>(total) * 0.05L));
  return InvariantLowerCase(FormatElapsedTime(seconds));
}

}  // namespace veq
