#pragma once
// The desktop program's texts: code asks for a text by key with its English wording as the
// default; the language in force comes first, then the English catalog, then the default.
// Catalogs are "<code>.json" files in the locale folder. One instance serves the whole program;
// it is created, switched and read on the main thread.

#include <memory>
#include <string>

#include "gui/localization/locale_catalog.h"

namespace veq {

class TVEQLocalization {
 public:
  // Loads "en.json" of `localeDir` (a folder path ending with "/"); English is in force.
  explicit TVEQLocalization(std::string localeDir);

  // Switches to a language by display name. Only the names of the language tables select a
  // catalog file; any other name acts as English, so no file outside the folder is ever read.
  void SetLanguage(const std::string& languageName);
  std::string Text(const std::string& key, const std::string& defaultText) const;
  const std::string& ActiveCode() const { return FActiveCode; }

 private:
  std::string FLocaleDir;
  std::string FActiveCode = "en";
  TVEQLocaleCatalog FEnglish;
  TVEQLocaleCatalog FActive;  // empty while English is in force
};

// The program-wide instance; nullptr until the program creates it.
TVEQLocalization* Localization();
// Installs the program-wide instance and returns the previous one.
std::unique_ptr<TVEQLocalization> SetLocalization(std::unique_ptr<TVEQLocalization> localization);
// The text through the program-wide instance, or the default while there is none.
std::string LocalizedText(const std::string& key, const std::string& defaultText);

}  // namespace veq
