/*
 * Keeps two catalogs, English for the object's whole life and the active language on top, and
 * resolves a key through both. The program-wide instance sits in one owning pointer that
 * SetLocalization exchanges and LocalizedText reads.
 */
#include "gui/localization/localization.h"

#include "gui/localization/languages.h"

namespace veq {
namespace {

// The function-local static is built on first use, so it does not depend on the initialization
// order of other globals.
std::unique_ptr<TVEQLocalization>& Instance() {
  static std::unique_ptr<TVEQLocalization> instance;
  return instance;
}

}  // namespace

TVEQLocalization::TVEQLocalization(std::string localeDir) : FLocaleDir(std::move(localeDir)) {
  FEnglish.Load(FLocaleDir + "en.json");
}

void TVEQLocalization::SetLanguage(const std::string& languageName) {
  // App/Language comes from the settings file, which any pipe client can change: a name outside
  // the tables must never become part of a path.
  FActiveCode = TVEQLanguages::IsLanguageName(languageName)
                    ? TVEQLanguages::NameToCode(languageName)
                    : std::string("en");
  if (FActiveCode == "en") {
    FActive.Clear();
  } else {
    // "German" loads "de.json". If the file is missing the active catalog is empty, and texts come
    // from English although ActiveCode keeps the chosen code.
    FActive.Load(FLocaleDir + FActiveCode + ".json");
  }
}

std::string TVEQLocalization::Text(const std::string& key, const std::string& defaultText) const {
  std::string text;
  if (FActive.TryGetValue(key, text) || FEnglish.TryGetValue(key, text)) return text;
  return defaultText;
}

TVEQLocalization* Localization() { return Instance().get(); }

std::unique_ptr<TVEQLocalization> SetLocalization(std::unique_ptr<TVEQLocalization> localization) {
  // After the swap the parameter holds the old instance, so the caller decides when it is
  // destroyed. Pointers obtained earlier from Localization() still refer to that old one.
  std::swap(Instance(), localization);
  return localization;
}

std::string LocalizedText(const std::string& key, const std::string& defaultText) {
  const TVEQLocalization* localization = Localization();
  return localization != nullptr ? localization->Text(key, defaultText) : defaultText;
}

}  // namespace veq
