/*
 * Maps between the display name, the catalog code and the POSIX locale of a language using
 * constant tables, so nothing here keeps state between calls. Two paths run through them. Name and
 * code lookups walk the first 28 names side by side with the codes. The system language goes from
 * the environment to a numeric id pair in PosixLocaleId, from there to a name in NameOfLocale, and
 * GetSystemLanguage replaces that name with English when it has no translation. The tables are
 * joined by position and by number, so a new language has to be entered consistently in each table
 * that applies to it.
 */
#include "gui/localization/languages.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "foundation/text/text_case.h"

namespace veq {
namespace {

// Translated languages first, in this order, then the untranslated ones.
constexpr std::array<std::string_view, 41> kLanguageNames = {
    "English",   "Danish",     "Dutch",      "French",     "German",
    "Italian",   "Norwegian",  "Portuguese", "Russian",    "Spanish",
    "Swedish",   "Bulgarian",  "Hungarian",  "Indonesian", "Turkish",
    "Ukrainian", "Vietnamese", "Slovak",     "Romanian",   "Portuguese, Brazilian",
    "Polish",    "Malay",      "Finnish",    "Filipino",   "Czech",
    "Chinese",   "Albanian",   "Korean",     "Arabic",     "Belarusian",
    "Croatian",  "Estonian",   "Greek",      "Hebrew",     "Japanese",
    "Latvian",   "Lithuanian", "Macedonian", "Persian",    "Serbian",
    "Slovenian"};
// Splits the name table: indexes 0 to 27 (English to Korean) are translated, 28 to 40 (Arabic to
// Slovenian) are not. Moving a name across this border changes what IsUntranslated and
// GetSupportedNames report.
constexpr std::size_t kTranslatedCount = 28;

// Parallel to the start of kLanguageNames: index 4 is "de" and "German", index 19 is "pt-BR" and
// "Portuguese, Brazilian". Inserting into one table alone would shift all later pairs.
constexpr std::array<std::string_view, kTranslatedCount> kCodes = {
    "en", "da", "nl", "fr", "de", "it",    "no", "pt", "ru", "es",  "sv", "bg", "hu", "id",
    "tr", "uk", "vi", "sk", "ro", "pt-BR", "pl", "ms", "fi", "fil", "cs", "zh", "sq", "ko"};

// A locale as the language tables know it: the primary language id and its sub-language.
struct TLocaleId {
  // The defaults stand for English, so a value-initialized id is the answer for an unknown locale.
  std::uint16_t Primary = 9;
  std::uint16_t Sub = 1;
};

struct TPosixLanguage {
  std::string_view Code;  // ISO 639 code of the POSIX locale
  std::uint16_t Primary;
};

// POSIX language codes and their primary ids; any other code counts as English.
constexpr TPosixLanguage kPosixLanguages[] = {
    {"ar", 1},  {"bg", 2},  {"zh", 4},   {"cs", 5},  {"da", 6},  {"de", 7},  {"el", 8},  {"en", 9},
    {"es", 10}, {"fi", 11}, {"fr", 12},  {"he", 13}, {"hu", 14}, {"it", 16}, {"ja", 17}, {"ko", 18},
    {"nl", 19}, {"no", 20}, {"nb", 20},  {"nn", 20}, {"pl", 21}, {"pt", 22}, {"ro", 24}, {"ru", 25},
    {"hr", 26}, {"sr", 26}, {"bs", 26},  {"sk", 27}, {"sq", 28}, {"sv", 29}, {"tr", 31}, {"id", 33},
    {"uk", 34}, {"be", 35}, {"sl", 36},  {"et", 37}, {"lv", 38}, {"lt", 39}, {"fa", 41}, {"vi", 42},
    {"mk", 47}, {"ms", 62}, {"fil", 100}};

// The primary ids that name a language, in the tables' terms; 22 and 26 depend on the
// sub-language and are handled apart.
struct TPrimaryName {
  std::uint16_t Primary;
  std::string_view Name;
};
// An id without a row here falls through to "English" in NameOfLocale.
constexpr TPrimaryName kPrimaryNames[] = {
    {6, "Danish"},      {19, "Dutch"},      {12, "French"},   {7, "German"},     {16, "Italian"},
    {20, "Norwegian"},  {25, "Russian"},    {10, "Spanish"},  {29, "Swedish"},   {2, "Bulgarian"},
    {14, "Hungarian"},  {33, "Indonesian"}, {31, "Turkish"},  {34, "Ukrainian"}, {42, "Vietnamese"},
    {27, "Slovak"},     {24, "Romanian"},   {21, "Polish"},   {11, "Finnish"},   {5, "Czech"},
    {4, "Chinese"},     {28, "Albanian"},   {18, "Korean"},   {1, "Arabic"},     {35, "Belarusian"},
    {37, "Estonian"},   {8, "Greek"},       {13, "Hebrew"},   {17, "Japanese"},  {38, "Latvian"},
    {39, "Lithuanian"}, {41, "Persian"},    {36, "Slovenian"}};

// "ll_CC.codeset@modifier" of the first locale variable that is set; C, POSIX and languages the
// table lacks give English.
TLocaleId PosixLocaleId() {
  // Views the environment's own storage without copying it, so it is valid only while the
  // environment stays unchanged.
  std::string_view locale;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty is passed over, while the first one with text decides
    // alone: LC_ALL=C gives English even when LANG names German.
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  // "de_AT.UTF-8@euro" becomes "de_AT", then language "de" and country "AT". When no separator is
  // found, find yields npos and substr keeps the whole text.
  locale = locale.substr(0, locale.find_first_of(".@"));
  const std::string_view language = locale.substr(0, locale.find('_'));
  // Without an underscore both sizes are equal and the country is empty; taking substr one past
  // the end would throw.
  const std::string_view country =
      language.size() < locale.size() ? locale.substr(language.size() + 1) : std::string_view();
  const std::string code = AsciiLowerCase(language);
  for (const TPosixLanguage& entry : kPosixLanguages) {
    if (entry.Code != code) continue;
    TLocaleId id{entry.Primary, 1};
    // Sub-language 1 means Brazil here, so "pt_BR" keeps it, while "pt_PT" and a bare "pt" get 2.
    if (code == "pt" && !EqualsIgnoreAsciiCase(country, "BR")) id.Sub = 2;
    // Croatian, Serbian and Bosnian share id 26; "hr" keeps 1, the other two get 2 and so are
    // named "Serbian".
    if (code == "sr" || code == "bs") id.Sub = 2;
    return id;
  }
  return {};
}

std::string_view NameOfLocale(TLocaleId id) {
  if (id.Primary == 22) return id.Sub == 1 ? "Portuguese, Brazilian" : "Portuguese";
  if (id.Primary == 26) return id.Sub == 1 ? "Croatian" : "Serbian";
  for (const TPrimaryName& entry : kPrimaryNames) {
    if (entry.Primary == id.Primary) return entry.Name;
  }
  return "English";
}

}  // namespace

// The loop stops at the end of the codes, so "german" gives "de" but "Greek" gives "greek".
// Unknown text also comes back in lower case, so a caller that builds a path from the result must
// check IsLanguageName first.
std::string TVEQLanguages::NameToCode(std::string_view name) {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (EqualsIgnoreAsciiCase(kLanguageNames[i], name)) return std::string(kCodes[i]);
  }
  return AsciiLowerCase(name);
}

std::string TVEQLanguages::CodeToName(std::string_view code) {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (EqualsIgnoreAsciiCase(kCodes[i], code)) return std::string(kLanguageNames[i]);
  }
  return {};
}

bool TVEQLanguages::IsLanguageName(std::string_view name) {
  return std::any_of(kLanguageNames.begin(), kLanguageNames.end(),
                     [name](std::string_view known) { return EqualsIgnoreAsciiCase(known, name); });
}

// Searches from index 28 on. False does not prove a translation exists: an unknown name, or
// "greek" in lower case, gives false as well.
bool TVEQLanguages::IsUntranslated(std::string_view name) {
  return std::find(kLanguageNames.begin() + kTranslatedCount, kLanguageNames.end(), name) !=
         kLanguageNames.end();
}

std::string TVEQLanguages::GetSystemLanguage() {
  const std::string_view name = NameOfLocale(PosixLocaleId());
  // An Arabic locale is recognised as "Arabic" but ends as "English", because that name lies
  // beyond the translated part.
  return IsUntranslated(name) ? "English" : std::string(name);
}

std::vector<std::string> TVEQLanguages::GetSupportedNames() {
  std::vector<std::string> names;
  // Starts at 1 to keep English out of the sort; it is put in front afterwards, so the list begins
  // "English", "Albanian", "Bulgarian".
  for (std::size_t i = 1; i < kTranslatedCount; ++i) names.emplace_back(kLanguageNames[i]);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return AsciiLowerCase(a) < AsciiLowerCase(b);
  });
  names.insert(names.begin(), "English");
  return names;
}

}  // namespace veq
