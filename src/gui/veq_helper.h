#pragma once
// Small routines several windows share: redraw off and on around bulk changes, the anonymous
// client id, the maker's web links and notice line, the texts of durations, the program-update
// interval and the e-mail address check.

#include <cstdint>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace veq {

// A UTF-8 text as Qt holds it.
QString ToQString(const std::string& text);
// LocalizedText as Qt holds it.
QString LocalizedQString(const char* key, const char* defaultText);
// A label and a push button that tests and style sheets find by their object names.
QLabel* NamedLabel(const char* name, const QString& text, QWidget* parent);
QPushButton* NamedButton(const char* name, const char* caption, QWidget* parent);
// No painting of the widget until EnableRedraw.
void DisableRedraw(QWidget* widget);
// Painting on again, and the widget with its children repainted at once.
void EnableRedraw(QWidget* widget);
// The language name that suits the user's locale.
std::string SystemLanguageName();
// The anonymous id of this user: "id" of the user's product key, made once from 16 random
// lower-case hexadecimal characters and kept for every later run.
std::string GetClientId();
std::string GenerateRandomId(int count);
// Opens a link in the user's browser; a link into "/handle/" carries "?v=" and the client id.
void OpenSiteLink(const std::string& url);
// The maker's notice line with the current year, for window footers.
std::string MakerNoticeLine();
// "%d years", "%d months", … with the largest unit that counts at least two.
std::string FormatElapsedTime(std::int64_t seconds);
bool IsValidEmail(std::string_view text);

}  // namespace veq
