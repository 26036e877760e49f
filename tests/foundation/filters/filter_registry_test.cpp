/*
 * Checks how filter list records are read from the JSON registry, turned into JSON and back, kept
 * in the subscription and custom list files, and pointed at a hosting address. The fixture
 * initializes the paths with a temporary folder before each test body, and the file tests then
 * take their locations from Paths(). Many tests compare whole records with ==, so one lost or
 * altered field is enough to fail them. Damaged or mistyped input is expected to come back as
 * empty lists, zeros or false, not as an exception.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "foundation/files/paths.h"
#include "foundation/files/resources.h"
#include "foundation/filters/filter.h"
#include "foundation/filters/filter_details.h"
#include "foundation/filters/filter_files.h"
#include "foundation/filters/filter_hosting.h"
#include "foundation/filters/maker_settings.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

using nlohmann::json;

// Returns a pointer into the caller's vector, so it is valid only while that vector lives and is
// not changed. An absent id gives nullptr, which the tests use to show that an entry was dropped.
const TFilterDetails* Find(const std::vector<TFilterDetails>& filters, std::int32_t id) {
  for (const TFilterDetails& details : filters) {
    if (details.filterId == id) return &details;
  }
  return nullptr;
}

// Fills the texts with non-empty and the numbers with non-zero values, so a member lost in a round
// trip differs from a default record. The quotes, slashes, space and accented letter make the JSON
// writers escape something. Tests that need a registry list set custom to false on their copy.
TFilterDetails SampleDetails() {
  TFilterDetails details;
  details.filterId = 1000;
  details.name = "Mes règles";
  details.description = "Listes \"perso\" / test";
  details.subscriptionUrl = "https://lists.example/my list.txt";
  details.groupId = 1;
  details.tags = {1, 2};
  details.version = "1.0.33.55";
  details.timeUpdated = "2024-05-01T10:00:00.000Z";
  details.checksum = "0123456789abcdef0123456789abcdef";
  details.homepage = "https://lists.example/";
  details.expires = 43200;
  details.displayNumber = 7;
  details.rulesCount = 1234;
  details.orvane = true;
  details.defaultEnabled = true;
  details.defaultVisible = true;
  details.countryCode = "fr";
  details.custom = true;
  details.enabled = true;
  // Opposite to enabled, so a reader or writer that mixed up the two states would be noticed.
  details.visible = false;
  return details;
}

class FilterRegistryTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so data_ already exists here and the
  // paths are set again for a fresh folder.
  void SetUp() override { TVEQPath::Initialize(data_.Path(), "/opt/tessaline"); }
  test::TempDir data_;
};

TEST_F(FilterRegistryTest, RegistryEntriesTakeTheirFlagsFromTagKeywords) {
  // The odd values are deliberate: tag 7 is defined twice, tag 8 differs from tag 1 only in its
  // capital letter, tag 99 is not defined, and one element of the filters array is a string.
  const json registry = json::parse(R"({
    "groups": [{"groupId": 1, "groupName": "Ad Blocking", "displayNumber": 1}],
    "tags": [{"tagId": 1, "keyword": "orvane"}, {"tagId": 2, "keyword": "default:enabled"},
             {"tagId": 3, "keyword": "default:visible"}, {"tagId": 4, "keyword": "lang:en"},
             {"tagId": 5, "keyword": "lang:es"}, {"tagId": 6, "keyword": "lang:pt"},
             {"tagId": 7, "keyword": "lang:nl"}, {"tagId": 7, "keyword": "lang:de"},
             {"tagId": 8, "keyword": "Orvane"}, {"tagId": 29, "keyword": "build:dev"}],
    "filters": [
      {"filterId": 1, "name": "Base", "groupId": 1, "tags": [1, 2, 3, 4], "expires": 43200,
       "subscriptionUrl": "https://f.example/1.txt", "version": "2.0.1.7",
       "timeUpdated": "2024-01-02T03:04:05.678Z", "checksum": "00112233445566778899aabbccddeeff",
       "homepage": "https://f.example/", "description": "d", "displayNumber": 3,
       "rulesCount": 9000},
      {"filterId": 5, "groupId": 4, "tags": [5, 6]},
      {"filterId": 6, "groupId": 4, "tags": [7, 8, 99]},
      {"filterId": 900, "groupId": 1, "tags": [2, 3, 29]},
      "not an entry",
      {"tags": [4]},
      {"filterId": 7, "groupId": 4, "tags": ["x", 2.9]}
    ]})");
  const std::vector<TFilterDetails> filters = RegistryFiltersFromJson(registry);
  // Seven elements go in. The string is no entry and 900 carries "build:dev", which leaves five in
  // their original order; the indexes below rely on that order.
  ASSERT_EQ(filters.size(), 5u);

  TFilterDetails base;
  base.filterId = 1;
  base.name = "Base";
  base.description = "d";
  base.subscriptionUrl = "https://f.example/1.txt";
  base.groupId = 1;
  base.tags = {1, 2, 3, 4};
  base.version = "2.0.1.7";
  base.timeUpdated = "2024-01-02T03:04:05.678Z";
  base.checksum = "00112233445566778899aabbccddeeff";
  base.homepage = "https://f.example/";
  base.expires = 43200;
  base.displayNumber = 3;
  base.rulesCount = 9000;
  // Tags 1, 2 and 3 each switch on one of these flags. custom, enabled and visible stay at their
  // defaults, because the registry does not supply them.
  base.orvane = base.defaultEnabled = base.defaultVisible = true;
  EXPECT_EQ(filters[0], base);  // "lang:en" outside group 4 sets no country

  EXPECT_EQ(filters[1].countryCode, "es");  // the first language tag only
  // A repeated tag id keeps its last keyword; keywords compare exactly; unknown ids are kept.
  EXPECT_EQ(filters[2].countryCode, "de");
  EXPECT_FALSE(filters[2].orvane);
  EXPECT_EQ(filters[2].tags, (std::vector<std::int32_t>{7, 8, 99}));
  // Missing members read as zeros and empty texts; a tag that is no number as 0, a fraction
  // as its integer part.
  TFilterDetails bare;
  bare.tags = {4};
  // The entry without an id is still kept. Its tag 4 means "lang:en", but its group reads as 0 and
  // not 4, so the country stays empty.
  EXPECT_EQ(filters[3], bare);
  EXPECT_EQ(filters[4].tags, (std::vector<std::int32_t>{0, 2}));
  // The fraction 2.9 became tag 2 before the keyword was looked up, so it counts as
  // "default:enabled".
  EXPECT_TRUE(filters[4].defaultEnabled);
  EXPECT_EQ(Find(filters, 900), nullptr);  // "build:dev"
}

TEST_F(FilterRegistryTest, RegistryThatIsNotOneGivesNoEntries) {
  // Each text is valid JSON, so it is the structure that has to be refused: an array or null as
  // the root, no filters member, filters as an object, and an array that holds no objects.
  for (const char* text : {"[]", "{}", R"({"filters": {}})", "{\"filters\": [1, 2]}", "null"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(RegistryFiltersFromJson(json::parse(text)).empty());
  }
}

TEST_F(FilterRegistryTest, DetailsFormRoundTripsWithTheFieldNames) {
  const TFilterDetails details = SampleDetails();
  // The ordered JSON type keeps members in insertion order, so the comparison below fixes the
  // order of the keys as well as their names. The plain json type would sort them.
  const nlohmann::ordered_json form = ToJson(details);
  std::vector<std::string> keys;
  for (const auto& [key, value] : form.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "filterId",    "name",     "description",    "subscriptionUrl",
                      "groupId",     "tags",     "version",        "timeUpdated",
                      "checksum",    "homepage", "expires",        "displayNumber",
                      "rulesCount",  "orvane",   "defaultEnabled", "defaultVisible",
                      "countryCode", "custom",   "enabled",        "visible"}));
  EXPECT_EQ(form["tags"], json::array({1, 2}));

  // Going through dump and parse puts the record into real text, so escaping and UTF-8 are covered
  // as well as the member names.
  TFilterDetails read = FilterFromDetailsJson(json::parse(form.dump()));
  EXPECT_TRUE(read.tags.empty());  // tags are not read back
  // Puts back the one field the reader leaves out, so the whole-record comparison can cover all
  // the others.
  read.tags = details.tags;
  EXPECT_EQ(read, details);
}

TEST_F(FilterRegistryTest, DetailsReaderAcceptsTheOldKeySet) {
  // The old keys map as category to filterId, label to name, url to subscriptionUrl and creditUrl
  // to homepage.
  const TFilterDetails old = FilterFromDetailsJson(json::parse(
      R"({"category": 1005, "label": "Old list", "url": "https://old.example/l.txt",
          "creditUrl": "https://old.example/", "custom": true, "enabled": "yes"})"));
  EXPECT_EQ(old.filterId, 1005);
  EXPECT_EQ(old.name, "Old list");
  EXPECT_EQ(old.subscriptionUrl, "https://old.example/l.txt");
  EXPECT_EQ(old.homepage, "https://old.example/");
  EXPECT_TRUE(old.custom);
  EXPECT_FALSE(old.enabled);  // not a Boolean

  // The new keys win when they are set.
  const TFilterDetails both = FilterFromDetailsJson(json::parse(
      R"({"filterId": 1001, "category": 1005, "name": "New", "label": "Old", "url": "u"})"));
  EXPECT_EQ(both.filterId, 1001);
  EXPECT_EQ(both.name, "New");
  EXPECT_EQ(both.subscriptionUrl, "u");
  // A filterId of 0 counts as not set, so the reader falls back to category and gets 3.
  EXPECT_EQ(FilterFromDetailsJson(json::parse(R"({"filterId": 0, "category": 3})")).filterId, 3);
  // Out of range and mistyped numbers read as 0.
  const TFilterDetails odd =
      FilterFromDetailsJson(json::parse(R"({"filterId": 4294967296, "groupId": "2"})"));
  // 4294967296 is 2 to the power of 32, beyond what a 32-bit integer holds, and there is no
  // category to fall back to. The quoted "2" is text and is not converted.
  EXPECT_EQ(odd.filterId, 0);
  EXPECT_EQ(odd.groupId, 0);
}

TEST_F(FilterRegistryTest, FilterObjectAnswersFromItsRecord) {
  TFilterDetails details = SampleDetails();
  // A registry list and a custom list answer differently for the home page, so the sample is
  // changed into a registry list first.
  details.custom = false;
  details.filterId = 4;
  const IFilterPtr registry = std::make_shared<TComponentFilter>(details);
  // The file name is the id followed by ".txt", appended to the directory text without adding a
  // separator. Here id 4 gives "4.txt" in both folders.
  EXPECT_EQ(registry->GetFilePath(), Paths().FiltersDir + "4.txt");
  EXPECT_EQ(registry->GetTempFilePath(), Paths().TempDir + "4.txt");
  EXPECT_EQ(details.path(), registry->GetFilePath());
  EXPECT_EQ(registry->GetHomepage(), FilterListsPageUrl());  // not the entry's own
  // The macro has to expand to a string literal, since the compiler joins it with the literals on
  // both sides.
  EXPECT_EQ(FilterListsPageUrl(), "https://" VEQ_MAKER_DOMAIN "/filters/");
  EXPECT_EQ(registry->GetName(), "Mes règles");
  EXPECT_EQ(registry->GetCountryCode(), "fr");
  EXPECT_TRUE(registry->GetOrvane());

  // The sample starts enabled and not visible, so both setters have to change something. The
  // getters, the record copy and both JSON forms must then agree.
  registry->SetEnabled(false);
  registry->SetVisible(true);
  EXPECT_FALSE(registry->GetEnabled());
  EXPECT_TRUE(registry->GetVisible());
  EXPECT_FALSE(registry->GetDetails().enabled);
  EXPECT_TRUE(registry->GetDetails().visible);
  EXPECT_EQ(registry->ToSubscriptionJson().dump(),
            R"({"category":4,"enabled":false,"visible":true})");
  EXPECT_EQ(registry->ToJson()["visible"], true);
  // The two failure members appear only once a failure has been recorded; the text above has
  // neither of them.
  registry->SetLastFailure({1714557907, "HTTP status 404"});
  // Sorted by name, lastFailure would come before visible. The expected text therefore also fixes
  // that the subscription form keeps insertion order.
  EXPECT_EQ(registry->ToSubscriptionJson().dump(),
            R"({"category":4,"enabled":false,"visible":true,"lastFailure":1714557907,)"
            R"("lastFailureReason":"HTTP status 404"})");
  EXPECT_FALSE(registry->ToJson().contains("lastFailure"));  // not a detail of the list

  // Builds the object from the JSON form instead of a record. This list is custom, so it answers
  // with the home page stored in its own entry.
  const TComponentFilter custom(ToJson(SampleDetails()));
  EXPECT_EQ(custom.GetHomepage(), "https://lists.example/");
  EXPECT_EQ(custom.GetFilterId(), 1000);
  EXPECT_TRUE(custom.GetCustom());
}

TEST_F(FilterRegistryTest, SubscriptionFileRoundTrips) {
  const std::string path = Paths().FilterSubscriptionsFile;
  WriteSubscriptionsFile(path, {TFilterSubscription::Create(1, true, true),
                                TFilterSubscription::Create(1000, false, true)});
  // The layout is compared byte for byte: CRLF line ends, one space of indent per level, the id as
  // the member name, and no line end after the last brace.
  EXPECT_EQ(test::ReadFile(path),
            "{\r\n \"1\": {\r\n  \"category\": 1,\r\n  \"enabled\": true,\r\n  \"visible\": "
            "true\r\n },\r\n \"1000\": {\r\n  \"category\": 1000,\r\n  \"enabled\": false,\r\n  "
            "\"visible\": true\r\n }\r\n}");
  const std::vector<TFilterSubscription> read = ReadSubscriptionsFile(path);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].category, 1);
  EXPECT_TRUE(read[0].enabled && read[0].visible);
  EXPECT_EQ(read[1].category, 1000);
  EXPECT_FALSE(read[1].enabled);

  // Member names are ignored; absent states are false; other members are skipped.
  test::WriteFile(path, "\xEF\xBB\xBF{\"x\": {\"category\": 7, \"enabled\": true}, \"y\": 3}");
  const std::vector<TFilterSubscription> odd = ReadSubscriptionsFile(path);
  // The byte-order mark at the start is skipped, "x" gives the id from its category member and not
  // from its name, and "y" is a number and is dropped.
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].category, 7);
  EXPECT_TRUE(odd[0].enabled);
  EXPECT_FALSE(odd[0].visible);
  EXPECT_EQ(odd[0].lastFailure, TDownloadFailure{});
}

TEST_F(FilterRegistryTest, SubscriptionFileKeepsTheLastFailedDownload) {
  const std::string path = Paths().FilterSubscriptionsFile;
  TFilterSubscription failed = TFilterSubscription::Create(2, true, true);
  failed.lastFailure = {1714557907, "Couldn't resolve host name"};
  WriteSubscriptionsFile(path, {TFilterSubscription::Create(1, true, true), failed});
  const nlohmann::ordered_json file = nlohmann::ordered_json::parse(test::ReadFile(path));
  // A list without a failure gets no failure members at all, not a zero time with an empty reason.
  EXPECT_EQ(file["1"].dump(), R"({"category":1,"enabled":true,"visible":true})");
  EXPECT_EQ(file["2"].dump(),
            R"({"category":2,"enabled":true,"visible":true,"lastFailure":1714557907,)"
            R"("lastFailureReason":"Couldn't resolve host name"})");
  const std::vector<TFilterSubscription> read = ReadSubscriptionsFile(path);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].lastFailure, TDownloadFailure{});
  EXPECT_EQ(read[1].lastFailure, failed.lastFailure);

  // Mistyped members read as no failure, and the state stays.
  test::WriteFile(path, R"({"2": {"category": 2, "enabled": true, "lastFailure": "yesterday"}})");
  const std::vector<TFilterSubscription> odd = ReadSubscriptionsFile(path);
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_TRUE(odd[0].enabled);
  // The text "yesterday" is no time, so the failure falls back to its default while category and
  // enabled from the same object are kept.
  EXPECT_EQ(odd[0].lastFailure.time, 0);
}

TEST_F(FilterRegistryTest, DeeplyNestedSubscriptionFileIsRefusedAndKept) {
  const std::string path = Paths().FilterSubscriptionsFile;
  // The brackets are balanced, so the text is well-formed JSON and it is the depth of 20000 arrays
  // that has to be refused. The plain entry "1" in front shows that nothing is taken from such a
  // file in part.
  const std::string deep = "{\"1\": {\"category\": 1}, \"2\": " + std::string(20000, '[') +
                           std::string(20000, ']') + "}";
  test::WriteFile(path, deep);
  EXPECT_TRUE(ReadSubscriptionsFile(path).empty());
  // Entry "1" is in the file, yet the text must stay as it was: a file that could not be read is
  // not rewritten, because that would lose the entries the reader could not see.
  DropSubscriptions(path, {"1"});
  EXPECT_EQ(test::ReadFile(path), deep);
}

TEST_F(FilterRegistryTest, CustomFilterFileRoundTripsOnlyCustomLists) {
  const std::string path = Paths().CustomFiltersFile;
  // Differs from the custom list in its id and its custom flag; the writer has to leave it out
  // because of the flag.
  TFilterDetails registryList = SampleDetails();
  registryList.filterId = 2;
  registryList.custom = false;
  TFilterDetails custom = SampleDetails();
  // The reader does not bring tags back, so they are emptied before writing; otherwise the final
  // comparison would fail on them.
  custom.tags.clear();
  WriteCustomFiltersFile(path, {registryList, custom});

  const std::string text = test::ReadFile(path);
  EXPECT_EQ(text.find("\xEF\xBB\xBF"), std::string::npos);
  EXPECT_NE(text.find(R"("name": "Mes r\u00e8gles")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("subscriptionUrl": "https:\/\/lists.example\/my list.txt")"),
            std::string::npos);
  EXPECT_EQ(json::parse(text).size(), 1u);
  EXPECT_TRUE(json::parse(text).contains("1000"));
  EXPECT_EQ(ReadCustomFiltersFile(path), std::vector<TFilterDetails>{custom});
}

TEST_F(FilterRegistryTest, UnreadableFilesContributeNothing) {
  const std::string path = Paths().ConfigDir + "broken.json";
  // A missing file reads as an empty object, but a file that does not parse reads as nullopt
  // further down. Callers can thus tell "nothing stored yet" from "cannot be read".
  EXPECT_EQ(ReadFilterJsonFile(Paths().ConfigDir + "missing.json"), json::object());
  EXPECT_TRUE(ReadSubscriptionsFile(Paths().ConfigDir + "missing.json").empty());
  test::WriteFile(path, "{\"1\": {\"category\": 1,");
  EXPECT_EQ(ReadFilterJsonFile(path), std::nullopt);
  EXPECT_TRUE(ReadSubscriptionsFile(path).empty());
  EXPECT_TRUE(ReadCustomFiltersFile(path).empty());
  EXPECT_TRUE(ReadRegistryFile(path).empty());
  // This text parses, but its root is an array, so there are no entries to take.
  test::WriteFile(path, "[1, 2]");
  EXPECT_TRUE(ReadCustomFiltersFile(path).empty());
}

TEST_F(FilterRegistryTest, RegistryFileIsOutdatedWhenItDoesNotParseOrLacksFilters) {
  const std::string path = Paths().DefaultFiltersFile;
  // An empty filters array is enough to be current, and a byte-order mark does not count against
  // the file. An object without filters, another root type, cut-off text and an empty file are all
  // outdated.
  const struct {
    const char* text;
    bool outdated;
  } cases[] = {
      {R"({"groups": [], "tags": [], "filters": []})", false},
      {"\xEF\xBB\xBF{\"filters\": []}", false},
      {R"({"categories": []})", true},
      {"[]", true},
      {"{\"filters\": [", true},
      {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::WriteFile(path, c.text);
    EXPECT_EQ(IsDefaultFiltersOutdated(path), c.outdated);
  }
}

TEST_F(FilterRegistryTest, CarriedRegistryHasTheFixedStructure) {
  const std::string text = ReadResourceText("default_filters");
  const json registry = json::parse(text);
  ASSERT_EQ(registry["groups"].size(), 5u);
  // Keyed by id, so the order of the groups in the text does not matter. Ids and display numbers
  // differ: group 4 is shown fifth and group 5 fourth.
  std::map<int, std::pair<std::string, int>> groups;
  for (const json& group : registry["groups"]) {
    groups[group["groupId"].get<int>()] = {group["groupName"].get<std::string>(),
                                           group["displayNumber"].get<int>()};
  }
  EXPECT_EQ(groups, (std::map<int, std::pair<std::string, int>>{{1, {"Ad Blocking", 1}},
                                                                {2, {"Privacy", 2}},
                                                                {3, {"Security", 3}},
                                                                {4, {"Language-specific", 5}},
                                                                {5, {"Annoyances", 4}}}));
  const TTagKeywords tags = ReadTagKeywords(registry);
  // The 38 tags are the four checked by id below plus the 34 language tags counted after them.
  EXPECT_EQ(tags.size(), 38u);
  EXPECT_EQ(tags.at(1), "orvane");
  EXPECT_EQ(tags.at(2), "default:enabled");
  EXPECT_EQ(tags.at(3), "default:visible");
  EXPECT_EQ(tags.at(29), "build:dev");
  int languageTags = 0;
  for (const auto& [id, keyword] : tags) languageTags += keyword.starts_with("lang:") ? 1 : 0;
  EXPECT_EQ(languageTags, 34);

  ASSERT_EQ(registry["filters"].size(), 44u);
  for (const json& entry : registry["filters"]) {
    const int id = entry["filterId"];
    SCOPED_TRACE(id);
    EXPECT_EQ(entry["expires"], 43200);
    EXPECT_EQ(entry["subscriptionUrl"],
              VEQ_FILTER_HOSTING_BASE "/windows/filters/" + std::to_string(id) + ".txt");
    EXPECT_EQ(entry["checksum"].get<std::string>().size(), 32u);
  }

  const std::vector<TFilterDetails> filters = RegistryFiltersFromJson(registry);
  // One of the 44 raw entries does not come through the reader, and list 900 is not among the
  // results.
  ASSERT_EQ(filters.size(), 43u);
  EXPECT_EQ(Find(filters, 900), nullptr);
  struct Expected {
    std::int32_t group;
    bool orvane, defaultEnabled, defaultVisible;
    const char* country;
  };
  // Twelve lists are spelled out here and the 31 language lists are added by the loop below, which
  // makes 43. An id present in both tables would be overwritten and leave the map too small.
  std::map<std::int32_t, Expected> expected = {
      {1, {1, true, true, true, ""}},    {2, {2, true, true, true, ""}},
      {3, {3, true, true, true, ""}},    {21, {5, false, true, true, ""}},
      {23, {5, false, true, true, ""}},  {20, {2, false, false, true, ""}},
      {30, {2, false, false, true, ""}}, {31, {3, false, false, true, ""}},
      {32, {3, false, false, true, ""}}, {24, {5, false, false, true, ""}},
      {28, {5, false, false, true, ""}}, {29, {5, false, false, true, ""}},
  };
  const std::pair<std::int32_t, const char*> languages[] = {
      {4, "nl"},  {5, "es"},  {6, "tr"},  {7, "ru"},  {8, "bg"},  {9, "zh"},  {10, "cs"},
      {11, "it"}, {12, "lv"}, {13, "pl"}, {14, "et"}, {15, "fa"}, {16, "sv"}, {17, "ko"},
      {18, "vi"}, {19, "de"}, {22, "ja"}, {25, "fi"}, {26, "hu"}, {27, "fr"}, {33, "id"},
      {34, "ar"}, {35, "he"}, {36, "lt"}, {37, "th"}, {38, "uk"}, {39, "ro"}, {40, "no"},
      {41, "hi"}, {42, "sr"}, {43, "mk"}};
  for (const auto& [id, country] : languages) expected[id] = {4, false, false, false, country};
  ASSERT_EQ(expected.size(), 43u);
  // Walks the expected ids, not the ones that were read. Since both sides hold 43, a list with an
  // unexpected id shows up as an expected one that is missing.
  for (const auto& [id, want] : expected) {
    SCOPED_TRACE(id);
    const TFilterDetails* details = Find(filters, id);
    // Has to be an ASSERT, since the lines below dereference the pointer.
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->groupId, want.group);
    EXPECT_EQ(details->orvane, want.orvane);
    EXPECT_EQ(details->defaultEnabled, want.defaultEnabled);
    EXPECT_EQ(details->defaultVisible, want.defaultVisible);
    EXPECT_EQ(details->countryCode, want.country);
    EXPECT_FALSE(details->name.empty());
  }
  // List 5 carries both of its language tags.
  EXPECT_EQ(Find(filters, 5)->tags.size(), 2u);
}

TEST_F(FilterRegistryTest, HostingBaseCanBeMovedForTests) {
  {
    // Copied into a std::string to get null-terminated text for the helper. The inner block ends
    // this override before the next one for the same variable begins.
    const test::ScopedEnv unset(std::string(kFilterHostingEnv).c_str(), nullptr);
    EXPECT_EQ(FilterHostingBase(), VEQ_FILTER_HOSTING_BASE);
    EXPECT_EQ(FilterRegistryUrl(), VEQ_FILTER_HOSTING_BASE "/windows/filters.json");
  }
  const test::ScopedEnv local(std::string(kFilterHostingEnv).c_str(), "http://127.0.0.1:8080/");
  // The override ends in a slash and the path starts with one, yet the result has a single slash
  // between them.
  EXPECT_EQ(FilterRegistryUrl(), "http://127.0.0.1:8080/windows/filters.json");

  // List addresses on the built-in service follow; every other address stays as it is.
  const struct {
    std::string url;
    std::string moved;
  } cases[] = {
      {VEQ_FILTER_HOSTING_BASE "/windows/filters/2.txt",
       "http://127.0.0.1:8080/windows/filters/2.txt"},
      {"https://lists.example.org/windows/filters/2.txt",
       "https://lists.example.org/windows/filters/2.txt"},
      {VEQ_FILTER_HOSTING_BASE "x/windows/filters/2.txt",
       VEQ_FILTER_HOSTING_BASE "x/windows/filters/2.txt"},
      {VEQ_FILTER_HOSTING_BASE, VEQ_FILTER_HOSTING_BASE},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(OnFilterHosting(c.url), c.moved);
  }
}

}  // namespace
}  // namespace veq
