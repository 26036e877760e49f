/*
 * Checks the static lookups of TVEQLanguages: names to codes and back, the list of offered names,
 * and the language chosen from the POSIX locale variables. A name without a code of its own maps
 * to its lower-cased self, which CodeToName does not turn back into a name. The system-language
 * tests set the variables themselves, so the machine's own locale does not decide the outcome.
 */
#include "gui/localization/languages.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace veq {
namespace {

TEST(LanguagesTest, NameToCodeAndBack) {
  const struct {
    const char* name;
    const char* code;
  } cases[] = {
      {"English", "en"},      {"english", "en"}, {"Portuguese, Brazilian", "pt-BR"},
      {"Filipino", "fil"},    {"Korean", "ko"},  {"Slovenian", "slovenian"},
      {"Klingon", "klingon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TVEQLanguages::NameToCode(c.name), c.code);
  }
  EXPECT_EQ(TVEQLanguages::CodeToName("PT-br"), "Portuguese, Brazilian");
  EXPECT_EQ(TVEQLanguages::CodeToName("de"), "German");
  EXPECT_EQ(TVEQLanguages::CodeToName("slovenian"), "");
  EXPECT_EQ(TVEQLanguages::CodeToName("xx"), "");
}

TEST(LanguagesTest, UntranslatedNamesAreComparedExactly) {
  EXPECT_TRUE(TVEQLanguages::IsUntranslated("Serbian"));
  EXPECT_TRUE(TVEQLanguages::IsUntranslated("Macedonian"));
  EXPECT_FALSE(TVEQLanguages::IsUntranslated("serbian"));
  EXPECT_FALSE(TVEQLanguages::IsUntranslated("Malay"));
  // Unlike IsUntranslated, this lookup ignores letter case, so "serbian" passes here and fails
  // above.
  EXPECT_TRUE(TVEQLanguages::IsLanguageName("serbian"));
  EXPECT_FALSE(TVEQLanguages::IsLanguageName("../../x"));
}

TEST(LanguagesTest, SupportedNamesStartWithEnglishThenSorted) {
  // English is pinned to the front although Albanian sorts before it. Untranslated languages such
  // as Serbian do not appear.
  const std::vector<std::string> expected = {
      "English",  "Albanian",  "Bulgarian",  "Chinese",    "Czech",
      "Danish",   "Dutch",     "Filipino",   "Finnish",    "French",
      "German",   "Hungarian", "Indonesian", "Italian",    "Korean",
      "Malay",    "Norwegian", "Polish",     "Portuguese", "Portuguese, Brazilian",
      "Romanian", "Russian",   "Slovak",     "Spanish",    "Swedish",
      "Turkish",  "Ukrainian", "Vietnamese"};
  EXPECT_EQ(TVEQLanguages::GetSupportedNames(), expected);
}

TEST(LanguagesTest, SystemLanguageFromThePosixLocale) {
  const struct {
    const char* lang;
    const char* name;
  } cases[] = {
      {"pt_BR.UTF-8", "Portuguese, Brazilian"},
      {"pt_PT.UTF-8", "Portuguese"},
      {"sr_RS@latin", "English"},  // Serbian has no translation
      {"hr_HR.UTF-8", "English"},  // nor has Croatian
      {"ms_MY", "English"},        // Malay is never detected
      {"tr_TR.UTF-8", "Turkish"},
      {"de_AT", "German"},
      {"nb_NO.UTF-8", "Norwegian"},
      {"C", "English"},
      {nullptr, "English"},
  };
  // Both variables outrank LANG, so they stay unset for the whole loop; otherwise the value under
  // test would not be reached.
  test::ScopedEnv all("LC_ALL", nullptr);
  test::ScopedEnv messages("LC_MESSAGES", nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang != nullptr ? c.lang : "unset");
    test::ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(TVEQLanguages::GetSystemLanguage(), c.name);
  }
}

TEST(LanguagesTest, LcAllAndLcMessagesComeBeforeLang) {
  test::ScopedEnv lang("LANG", "fr_FR.UTF-8");
  test::ScopedEnv messages("LC_MESSAGES", "it_IT.UTF-8");
  {
    test::ScopedEnv all("LC_ALL", "pl_PL.UTF-8");
    EXPECT_EQ(TVEQLanguages::GetSystemLanguage(), "Polish");
  }
  // An empty LC_ALL counts as unset, so LC_MESSAGES decides and the French LANG is still passed
  // over.
  test::ScopedEnv all("LC_ALL", "");
  EXPECT_EQ(TVEQLanguages::GetSystemLanguage(), "Italian");
}

}  // namespace
}  // namespace veq
