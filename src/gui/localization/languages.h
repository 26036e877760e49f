#pragma once
// The languages of the desktop program: the display names a user may pick, their catalog codes
// and the language that suits the user's locale.

#include <string>
#include <string_view>
#include <vector>

namespace veq {

class TVEQLanguages {
 public:
  // The catalog code of a display name (ASCII case ignored); a name without a code of its own
  // gives the name in lower case.
  static std::string NameToCode(std::string_view name);
  // The display name of a code (ASCII case ignored); empty for any other code.
  static std::string CodeToName(std::string_view code);
  // True for the 41 names of the tables, ASCII case ignored.
  static bool IsLanguageName(std::string_view name);
  // True for the 13 names that have no translation (compared exactly).
  static bool IsUntranslated(std::string_view name);
  // The language of the POSIX locale (LC_ALL, LC_MESSAGES, then LANG); "English" for a language
  // without a translation or any locale it does not know.
  static std::string GetSystemLanguage();
  // "English" followed by the other translated names sorted without regard to case.
  static std::vector<std::string> GetSupportedNames();
};

}  // namespace veq
