/*
 * Checks the JSON catalog and the lookup built on it by writing small locale files into a
 * temporary directory and reading texts back. TVEQLocalization starts in English and switches
 * catalog when SetLanguage gets a name from its tables. A text comes from the active catalog, then
 * from English, then from the caller's default, and an empty entry counts as missing at each step.
 */
#include "gui/localization/localization.h"

#include <gtest/gtest.h>

#include "gui/localization/locale_catalog.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

class LocalizationTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) {
    // The name is appended without a separator, so Path() must already end in a slash.
    test::WriteFile(dir_.Path() + name, text);
  }
  test::TempDir dir_;
};

TEST_F(LocalizationTest, CatalogReadsStringMembersOnly) {
  const struct {
    const char* name;
    const char* text;
    std::vector<std::pair<std::string, std::string>> entries;  // key, text ("" = missing)
  } cases[] = {
      {"plain", R"({"a":"A","b":""})", {{"a", "A"}, {"b", ""}}},
      {"later duplicate wins", R"({"a":"first","a":"second"})", {{"a", "second"}}},
      {"not JSON", R"({"a":"A")", {{"a", ""}}},
      {"an array", R"(["a","A"])", {{"a", ""}}},
      {"values that are not strings",
       R"({"a":1,"b":true,"c":null,"d":{"x":"y"},"e":"E"})",
       {{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", "E"}}},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":\"\xC3\xA4\"}", {{"a", "\xC3\xA4"}}},
      {"keys are case-sensitive", R"({"Key":"K"})", {{"Key", "K"}, {"key", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("c.json", c.text);
    // A new catalog for each case keeps entries of the previous case from answering for this one.
    TVEQLocaleCatalog catalog;
    catalog.Load(dir_.Path() + "c.json");
    for (const auto& [key, text] : c.entries) {
      // A failed lookup must clear the output, and starting from "stale" shows whether it did.
      std::string value = "stale";
      // An empty expected text means the lookup must fail, even where the file does hold the key,
      // as with "b":"" in the first case.
      EXPECT_EQ(catalog.TryGetValue(key, value), !text.empty()) << key;
      EXPECT_EQ(value, text) << key;
      EXPECT_EQ(catalog.ContainsKey(key), !text.empty()) << key;
    }
  }
}

TEST_F(LocalizationTest, LoadEmptiesFirstAndAMissingFileLeavesItEmpty) {
  Write("c.json", R"({"a":"A"})");
  TVEQLocaleCatalog catalog;
  catalog.Load(dir_.Path() + "c.json");
  EXPECT_TRUE(catalog.ContainsKey("a"));
  catalog.Load(dir_.Path() + "missing.json");
  EXPECT_FALSE(catalog.ContainsKey("a"));
}

TEST_F(LocalizationTest, TextComesFromActiveThenEnglishThenDefault) {
  Write("en.json", R"({"T.IDS_1":"English one","T.IDS_2":"English two","T.IDS_3":""})");
  Write("de.json", R"({"T.IDS_1":"Deutsch eins","T.IDS_2":""})");
  TVEQLocalization localization(dir_.Path());
  EXPECT_EQ(localization.ActiveCode(), "en");
  localization.SetLanguage("German");
  EXPECT_EQ(localization.ActiveCode(), "de");
  const struct {
    const char* key;
    const char* text;
  } cases[] = {
      {"T.IDS_1", "Deutsch eins"},  // the active catalog
      {"T.IDS_2", "English two"},   // empty there: English
      {"T.IDS_3", "default"},       // empty in both: the default
      {"T.IDS_4", "default"},       // nowhere
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(localization.Text(c.key, "default"), c.text);
  }
  localization.SetLanguage("English");
  EXPECT_EQ(localization.Text("T.IDS_1", "default"), "English one");
  // The active code changes even though the file is missing, and the lookup then falls through to
  // English.
  localization.SetLanguage("Korean");  // no ko.json
  EXPECT_EQ(localization.ActiveCode(), "ko");
  EXPECT_EQ(localization.Text("T.IDS_1", "default"), "English one");
}

TEST_F(LocalizationTest, UntranslatedTableNamesLoadTheirLowerCasedFile) {
  Write("slovenian.json", R"({"T.IDS_1":"Ena"})");
  TVEQLocalization localization(dir_.Path());
  // This language has no short code, so its lower-cased name serves as both the code and the file
  // name.
  localization.SetLanguage("Slovenian");
  EXPECT_EQ(localization.ActiveCode(), "slovenian");
  EXPECT_EQ(localization.Text("T.IDS_1", "one"), "Ena");
}

TEST_F(LocalizationTest, ANameOutsideTheTablesActsAsEnglishAndReadsNoFile) {
  // "<dir>/locale/../../x.json" would be the path the name makes.
  test::TempDir root;
  // From a/b/locale/ the name "../../x" leads to a/x.json, which exists and holds "outside".
  // Reading "one" therefore proves that the file was not opened.
  const std::string localeDir = root.Path() + "a/b/locale/";
  test::WriteFile(localeDir + "en.json", R"({"T.IDS_1":"one"})");
  test::WriteFile(root.Path() + "a/x.json", R"({"T.IDS_1":"outside"})");
  TVEQLocalization localization(localeDir);
  // A plain "x" is refused as well, so a name must be in the tables and not merely be free of path
  // characters.
  for (const char* name : {"../../x", "../x", "x", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    localization.SetLanguage(name);
    EXPECT_EQ(localization.ActiveCode(), "en");
    EXPECT_EQ(localization.Text("T.IDS_1", "default"), "one");
  }
}

TEST_F(LocalizationTest, ProgramWideInstance) {
  Write("en.json", R"({"T.IDS_1":"one"})");
  // No instance is installed yet, so the default comes back; an earlier test that left one behind
  // would break this.
  EXPECT_EQ(LocalizedText("T.IDS_1", "default"), "default");
  // SetLocalization takes ownership of the new instance and hands back the old one, here null.
  // Passing that back at the end removes the test's instance.
  auto previous = SetLocalization(std::make_unique<TVEQLocalization>(dir_.Path()));
  EXPECT_EQ(LocalizedText("T.IDS_1", "default"), "one");
  SetLocalization(std::move(previous));
  EXPECT_EQ(Localization(), nullptr);
}

}  // namespace
}  // namespace veq
