// The strict reading of the commands' payloads: what the desktop program sends reads back as it
// was sent, and each fault is refused with a text that says what is wrong.

#include "core/service/ipc_payloads.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/settings/settings_component.h"

namespace veq {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using enum TSettingDataType;

// Writes the record out as text and parses that text again, so a reader is handed what would
// arrive from another process and not the object ToJson built. The detour also changes the type:
// the record keeps its members in written order, while Json sorts them by key, so no reader fed
// from here can lean on member order.
Json Sent(const OrderedJson& record) { return Json::parse(record.dump()); }

TEST(IpcPayloadsTest, WhatTheDesktopProgramSendsReadsBack) {
  // Each round trip in this test has the same path: Create builds the command, ToJson its record,
  // Sent the text, and the reader turns it back into a value to compare. The third rule starts
  // with a tab to show that such a character survives unchanged; the faults refused further down
  // are "\n" and "\r".
  const TSetCustomRules rules = ReadSetCustomRulesPayload(
      Sent(ToJson(TSetCustomRules::Create({"||a.example^", "b.example##.ad", "\ttab"}))));
  EXPECT_EQ(rules.rules, (std::vector<std::string>{"||a.example^", "b.example##.ad", "\ttab"}));
  // An empty array is a valid payload with a meaning of its own. A missing member, null or an
  // empty object in its place is refused, as the rows for "rules" in FaultsAreNamed show, so
  // clearing has to be asked for outright.
  EXPECT_TRUE(ReadSetCustomRulesPayload(Json::parse(R"({"rules":[]})")).rules.empty())
      << "an empty array clears";
  EXPECT_EQ(
      ReadSetWhitelistRulesPayload(Sent(ToJson(TSetWhitelistRules::Create({"a.example"})))).domains,
      std::vector<std::string>{"a.example"});

  const TSetFilterStates states = ReadSetFilterStatePayload(
      Sent(ToJson(TSetFilterStates::Create({TFilterSubscription::Create(7, true, true)}))));
  // Stops the test here on a wrong size, since the lines below index the first element.
  ASSERT_EQ(states.states.size(), 1u);
  EXPECT_EQ(states.states[0].category, 7);
  EXPECT_TRUE(states.states[0].enabled);
  EXPECT_TRUE(states.states[0].visible);
  EXPECT_EQ(ReadRemoveFilterPayload(Sent(ToJson(TRemoveFilter::Create(1001)))).category, 1001);

  TFilterDetails details;
  details.name = "Mine";
  details.subscriptionUrl = "https://lists.example/mine.txt";
  details.tags = {2, 5};
  details.enabled = true;
  TFilterDetails read = ReadAddFilterPayload(Sent(ToJson(TAddFilter::Create(details, true))));
  // The tags 2 and 5 are sent but come back empty. They are then copied over from the sent details
  // so that the comparison of the whole struct can still cover the other fields in one step.
  // Although they are dropped, tags are still checked: a text among them is refused in
  // FaultsAreNamed.
  EXPECT_TRUE(read.tags.empty()) << "the core reads no tags";
  read.tags = details.tags;
  EXPECT_EQ(read, details);

  const TTessalineFilteredApp app = TTessalineFilteredApp::Create("/usr/bin/firefox-esr", true);
  const TAddFilteredApps apps =
      ReadAddFilteredAppsPayload(Sent(ToJson(TAddFilteredApps::Create({app}))));
  ASSERT_EQ(apps.apps.size(), 1u);
  EXPECT_EQ(apps.apps[0].fullPath, app.fullPath);
  const TEditFilteredApp edit = ReadEditFilteredAppPayload(
      Sent(ToJson(TEditFilteredApp::Create(app, TEditFilteredApp::kDelete))));
  EXPECT_EQ(edit.app.fullPath, app.fullPath);
  EXPECT_EQ(edit.action, TEditFilteredApp::kDelete);
  EXPECT_TRUE(ReadSetLoggingPayload(Sent(ToJson(TSetLogging::Create(true)))).enabled);
  const TSetHTTPSExclusion exclusion =
      ReadSetHTTPSExclusionPayload(Sent(ToJson(TSetHTTPSExclusion::Create(false, "Bank.Example"))));
  // The capitals come back as sent, so the reader checks the host name without changing its case.
  EXPECT_EQ(exclusion.domain, "Bank.Example");
  EXPECT_FALSE(exclusion.isAdded);

  // One setting for each of the six data types, each holding the C++ type that goes with it: an
  // integer as std::int64_t, a date-time as TDateTime, and JSON as the text of an object.
  const std::vector<TSettingValue> settings = {
      TSettingValue::Create("App", "ExcludedIPRanges", std::string("10.0.0.0/8"), sdtString, false),
      TSettingValue::Create("App", "FilterUpdateInterval", std::int64_t{6}, sdtInteger, false),
      TSettingValue::Create("RealTime", "Trackers", false, sdtBoolean, false),
      TSettingValue::Create("Stats", "Ratio", 0.5, sdtFloat, false),
      TSettingValue::Create("App", "Last_Check", TDateTime{45000.5}, sdtDateTime, false),
      TSettingValue::Create("App", "Layout", std::string(R"({"a":[1]})"), sdtJson, false),
  };
  for (const TSettingValue& setting : settings) {
    SCOPED_TRACE(setting.Name);
    // This reader takes an OrderedJson, so the text is parsed straight into one. Going through
    // Sent would sort the members on the way, also those inside a JSON value such as Layout.
    const TSettingValue read =
        ReadSetSettingPayload(OrderedJson::parse(SettingValueToJson(setting).dump()));
    EXPECT_EQ(read.Category, setting.Category);
    EXPECT_EQ(read.Name, setting.Name);
    EXPECT_EQ(read.DataType, setting.DataType);
    EXPECT_TRUE(SettingValuesEqual(setting.Value, read.Value, setting.DataType));
  }
}

TEST(IpcPayloadsTest, FaultsAreNamed) {
  struct Case {
    // The readers return different types. Wrapping each in a function that takes the text and
    // returns nothing lets one table hold them all.
    std::function<void(const std::string&)> read;
    std::string payload;
    std::string fault;
  };
  // The result is dropped, as only the refusal counts here. Parsing happens inside the call, and
  // its own exception is not a TPayloadError, so a row whose text is not valid JSON would not pass
  // for a refused payload.
  const auto rules = [](const std::string& text) { ReadSetCustomRulesPayload(Json::parse(text)); };
  const auto sites = [](const std::string& text) {
    ReadSetWhitelistRulesPayload(Json::parse(text));
  };
  // In the rows for this reader the type number selects the rule for "value": 1 wants an integer,
  // 2 true or false, 3 a number, 4 an ISO 8601 date-time and 5 a JSON object. 6 is the first
  // number past the range.
  const auto setting = [](const std::string& text) {
    ReadSetSettingPayload(OrderedJson::parse(text));
  };
  const auto states = [](const std::string& text) { ReadSetFilterStatePayload(Json::parse(text)); };
  const auto remove = [](const std::string& text) { ReadRemoveFilterPayload(Json::parse(text)); };
  const auto add = [](const std::string& text) { ReadAddFilterPayload(Json::parse(text)); };
  const auto apps = [](const std::string& text) { ReadAddFilteredAppsPayload(Json::parse(text)); };
  const auto edit = [](const std::string& text) { ReadEditFilteredAppPayload(Json::parse(text)); };
  const auto logging = [](const std::string& text) { ReadSetLoggingPayload(Json::parse(text)); };
  const auto https = [](const std::string& text) {
    ReadSetHTTPSExclusionPayload(Json::parse(text));
  };
  // 16 * 1024 + 1 is 16385 bytes, one more than the 16384 the fault text names, so this is the
  // shortest rule that must be refused for its length.
  const std::string longRule(16 * 1024 + 1, 'a');
  // Some rows also fix which fault is told when there are several. With "Category" for "category"
  // the unknown member is named, not the missing one, and with both names empty "category" comes
  // before "name". Kind and range are separate faults: "1" and 2.0 are not integers, while -1 and
  // 4294967296 (2 to the 32nd) are integers out of range. Faults in nested values give the whole
  // way there, such as the array, the item's index from 0 and the member.
  const std::vector<Case> cases = {
      {rules, R"({"rules":[1,2]})", "\"rules\" item 0 is not a text"},
      {rules, R"({"rules":"||a^"})", "\"rules\" is not an array"},
      {rules, R"({"rules":null})", "\"rules\" is not an array"},
      {rules, R"({"rules":{}})", "\"rules\" is not an array"},
      {rules, R"({})", "the payload has no \"rules\""},
      {rules, R"([])", "the payload is not a JSON object"},
      {rules, "null", "the payload is not a JSON object"},
      {rules, R"({"rules":["a","b\nc"]})", "\"rules\" item 1 holds a line break"},
      {rules, R"({"rules":["a\r"]})", "\"rules\" item 0 holds a line break"},
      {rules, R"({"rules":[],"Rules":[]})", "the payload has an unknown member \"Rules\""},
      {rules, R"({"rules":[")" + longRule + R"("]})",
       "\"rules\" item 0 is longer than 16384 bytes"},
      {sites, R"({"domains":[5]})", "\"domains\" item 0 is not a text"},
      {setting, R"({"category":"","name":"","type":0,"value":""})",
       "\"category\" is not a name of letters, digits and \"_\" (at most 64)"},
      {setting, R"({"Category":"App","Name":"AutoUpdate","Type":2,"Value":true})",
       "the payload has an unknown member \"Category\""},
      {setting, R"({"name":"AutoUpdate","type":2,"value":true})",
       "the payload has no \"category\""},
      {setting, R"({"category":"App","name":"a.b","type":2,"value":true})",
       "\"name\" is not a name of letters, digits and \"_\" (at most 64)"},
      {setting, R"({"category":"App","name":"A","type":6,"value":true})",
       "\"type\" is out of range"},
      {setting, R"({"category":"App","name":"A","type":2.0,"value":true})",
       "\"type\" is not an integer"},
      {setting, R"({"category":"App","name":"A","type":2,"value":"true"})",
       "\"value\" is not true or false"},
      {setting, R"({"category":"App","name":"A","type":1,"value":1.5})",
       "\"value\" is not an integer"},
      {setting, R"({"category":"App","name":"A","type":3,"value":"1"})",
       "\"value\" is not a number"},
      {setting, R"({"category":"App","name":"A","type":4,"value":"yesterday"})",
       "\"value\" is not an ISO 8601 date-time"},
      {setting, R"({"category":"App","name":"A","type":5,"value":[1]})",
       "\"value\" is not a JSON object"},
      {setting, R"({"category":"App","name":"A","type":0})", "the payload has no \"value\""},
      {states, R"({"states":[{"category":"1","enabled":false}]})",
       "\"states\" item 0 member \"category\" is not an integer"},
      {states, R"({"states":[{"category":1}]})", "\"states\" item 0 has no \"enabled\""},
      {states, R"({"states":[{"category":-1,"enabled":true}]})",
       "\"states\" item 0 member \"category\" is out of range"},
      {remove, R"({"category":4294967296})", "\"category\" is out of range"},
      {add, R"({"details":{}})", "the payload has an unknown member \"details\""},
      {add, R"({"filter":"x"})", "\"filter\" is not a JSON object"},
      {add, R"({"filter":{"subscriptionUrl":5}})",
       "\"filter\" member \"subscriptionUrl\" is not a text"},
      {add, R"({"filter":{"name":"x","script":"y"}})",
       "\"filter\" has an unknown member \"script\""},
      {add, R"({"filter":{"tags":[1,"2"]}})",
       "\"filter\" member \"tags\" item 1 is not an integer"},
      {apps, R"({"apps":[{"fullPath":"bin/sh","enabled":true}]})",
       "\"apps\" item 0 member \"fullPath\" is not an absolute path"},
      {apps, R"({"apps":[{"fullPath":"/bin/sh"}]})", "\"apps\" item 0 has no \"enabled\""},
      {apps, R"({"apps":[{"fullPath":"","enabled":true}]})",
       "\"apps\" item 0 member \"fullPath\" is empty"},
      {edit, R"({"app":{"fullPath":"/bin/sh","enabled":false}})", "the payload has no \"action\""},
      {edit, R"({"app":{"fullPath":"/bin/sh","enabled":false},"action":"1"})",
       "\"action\" is not an integer"},
      {logging, R"({"enabled":1})", "\"enabled\" is not true or false"},
      {https, R"({"domain":"bank example","isAdded":true})", "\"domain\" is not a host name"},
      {https, R"({"domain":"","isAdded":true})", "\"domain\" is empty"},
      {https, R"({"domain":"bank.example"})", "the payload has no \"isAdded\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // The exception is caught by hand because its text has to be compared, not just its type.
    try {
      c.read(c.payload);
      // Reached only if the reader accepted the payload. The failure is recorded without leaving
      // the loop, so the remaining rows still run.
      ADD_FAILURE() << "not refused";
    } catch (const TPayloadError& error) {
      // The whole text must match, so a change of wording in a reader needs the same change in the
      // table. One side is a std::string, which makes this a comparison of characters and not of
      // pointers.
      EXPECT_EQ(error.what(), c.fault);
    }
  }
}

TEST(IpcPayloadsTest, ASettingKeepsItsKindOfValue) {
  // The incoming setting has an empty value, so the verdict below can come only from the stored
  // value and the declared type.
  const auto incoming = [](TSettingDataType type) {
    return TSettingValue::Create("App", "X", {}, type, false);
  };
  // A setting with nothing stored takes the type it is given. Otherwise the stored value has to be
  // of a fitting kind, which is wider than the same type: a stored text goes with JSON, an integer
  // with a float and a double with a date-time. A boolean goes with neither a text nor a number,
  // as the refused rows show.
  const struct {
    TSettingVariant stored;
    TSettingDataType type;
    bool accepted;
  } cases[] = {
      {TSettingVariant{}, sdtString, true},
      {true, sdtBoolean, true},
      {true, sdtString, false},
      {std::string("a"), sdtBoolean, false},
      {std::string("{}"), sdtJson, true},
      {std::int64_t{5}, sdtFloat, true},
      {5.0, sdtDateTime, true},
      {std::int32_t{5}, sdtBoolean, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    if (c.accepted) {
      EXPECT_NO_THROW(CheckSettingKind(c.stored, incoming(c.type)));
    } else {
      EXPECT_THROW(CheckSettingKind(c.stored, incoming(c.type)), TPayloadError);
    }
  }
}

}  // namespace
}  // namespace veq
