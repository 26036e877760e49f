/*
 * Gives the windows their Qt conversions, named widgets, repaint switches, client id, site links
 * and duration texts. The functions keep nothing in memory between calls apart from one compiled
 * pattern; the client id lives in the user's product registry. OpenSiteLink goes through
 * GetClientId, which uses GenerateRandomId for a user without an id.
 */
#include "gui/veq_helper.h"

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <random>

#include "foundation/settings/reg_utils.h"
#include "foundation/text/thread_regex.h"
#include "gui/localization/languages.h"
#include "gui/localization/localization.h"
#include "gui/text_format.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
// Months and years have fixed lengths, so 360 days are 12 months and not yet a year.
constexpr std::int64_t kMonth = 30 * kDay;
constexpr std::int64_t kYear = 365 * kDay;

}  // namespace

void DisableRedraw(QWidget* widget) { widget->setUpdatesEnabled(false); }

QString ToQString(const std::string& text) { return QString::fromStdString(text); }

QString LocalizedQString(const char* key, const char* defaultText) {
  return QString::fromStdString(LocalizedText(key, defaultText));
}

// With a parent, Qt deletes the label together with it; with null the caller owns it.
QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

QPushButton* NamedButton(const char* name, const char* caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  return button;
}

void EnableRedraw(QWidget* widget) {
  // Updates are a flag, not a counter: one call ends any number of DisableRedraw calls.
  widget->setUpdatesEnabled(true);
  widget->repaint();
}

std::string SystemLanguageName() { return TVEQLanguages::GetSystemLanguage(); }

std::string GetClientId() {
  const IRegUtilsPtr registry = OpenProductRegistry(rkUserProduct, false);
  // Without the registry the id is not kept, so each call makes a new one.
  if (!registry) return GenerateRandomId(16);
  std::string id = registry->getRegSetting("id");
  if (id.empty()) {
    id = GenerateRandomId(16);
    registry->setRegSetting("id", id);
  }
  return id;
}

std::string GenerateRandomId(int count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device device;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string id;
  for (int i = 0; i < count; ++i) id.push_back(kDigits[digit(device)]);
  return id;
}

void OpenSiteLink(const std::string& url) {
  if (url.find("/handle/") != std::string::npos) {
    // The link must have no query of its own, since a second "?" would not start a new parameter.
    TURLUtils::OpenUrl(url + "?v=" + GetClientId());
  } else {
    TURLUtils::OpenUrl(url);
  }
}

std::string MakerNoticeLine() {
  return QString("© 2019–%1 Velmora. Tessaline blocks ads, trackers and threats.")
      .arg(QDate::currentDate().year())
      .toStdString();
}

std::string FormatElapsedTime(std::int64_t seconds) {
  struct TUnit {
    std::int64_t Seconds;
    const char* Key;
    const char* Default;
  };
  static constexpr TUnit kUnits[] = {
      {kYear, "TForm3.IDS_194", "%d years"},     {kMonth, "TForm3.IDS_195", "%d months"},
      {kDay, "TForm3.IDS_196", "%d days"},       {kHour, "TForm3.IDS_197", "%d hours"},
      {kMinute, "TForm3.IDS_198", "%d minutes"}, {1, "TForm3.IDS_199", "%d seconds"}};
  // The first unit that counts at least two wins: 90 seconds stay "90 seconds", 120 become "2
  // minutes" and 400 days "13 months". Seconds take whatever is left, including 0, so the loop
  // always returns.
  for (const TUnit& unit : kUnits) {
    const std::int64_t count = seconds / unit.Seconds;
    if (unit.Seconds == 1 && count == 1) return LocalizedText("TForm3.OneSecond", "1 second");
    if (count >= 2 || unit.Seconds == 1) {
      return FormatText(LocalizedText(unit.Key, unit.Default), {std::to_string(count)});
    }
  }
  return {};
}

bool IsValidEmail(std::string_view text) {
  // Needs a dot in the domain and a letter or digit at the end; a bare host name after the @
  // fails. Compiled once, on the first call.
  static const TThreadRegex kEmail = TThreadRegex::Compile(
      R"(^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$)", TRegexOption::NotEmpty);
  return kEmail.IsMatch(text);
}

}  // namespace veq
