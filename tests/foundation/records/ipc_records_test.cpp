/*
 * Pins the JSON text of the records exchanged between processes and the rules for reading that
 * text back. Most tests fill a record and pass it through RoundTrip, which checks the written text
 * and hands back a second record parsed from it. Others feed the readers incomplete or mistyped
 * JSON and expect defaults instead of an error. The last two tests cover the header splitting that
 * the report record's array methods are also expected to follow.
 */
#include "foundation/records/ipc_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/records/report_details.h"
#include "foundation/text/header_lines.h"
#include "foundation/text/json_writer.h"

namespace veq {
namespace {

using nlohmann::json;

// The record as it travels, and read back from that text.
template <typename Record>
Record RoundTrip(const Record& record, const std::string& expectedText) {
  const std::string text = WriteJson(ToJson(record));
  EXPECT_EQ(text, expectedText);
  Record read;
  FromJson(json::parse(text), read);
  // Returned even when the text differed, since EXPECT_EQ does not stop the test; callers then
  // check the fields that were read.
  return read;
}

TEST(IpcRecordsTest, RecordsTravelWithTheirExactMemberNames) {
  // The values probe the number widths: 5000000000 needs more than 32 bits, 2147483648 is one
  // above the largest signed 32-bit value, and -1 must keep its sign.
  const TAllBlocked blocked = RoundTrip(
      TAllBlocked::Create(5000000000, 2147483648, 3, -1),
      R"({"payloadSize":5000000000,"elemCount":2147483648,"trackersCount":3,"threatsCount":-1})");
  EXPECT_EQ(blocked.payloadSize, 5000000000);
  EXPECT_EQ(blocked.elemCount, 2147483648);
  EXPECT_EQ(blocked.threatsCount, -1);

  // The six arguments land in enabledFiltersCount, loadedRulesCount, lastFilterChecked, enabled,
  // lastFilterFailure and starting, as the text below shows; the other three members are assigned
  // one by one.
  TStateSetTo sent = TStateSetTo::Create(12, 45000, 1714557907, true, 5000000000, true);
  sent.proxyAddresses = {"http://127.0.0.1:7860", "http://[::1]:7860"};
  // Travels as the number 2, so renumbering the enum would change the text.
  sent.listSource = TListSource::Downloaded;
  sent.listsAwaited = true;
  const TStateSetTo state = RoundTrip(
      sent,
      R"({"enabledFiltersCount":12,"loadedRulesCount":45000,"lastFilterChecked":1714557907,"enabled":true,"lastFilterFailure":5000000000,"starting":true,"proxyAddresses":["http:\/\/127.0.0.1:7860","http:\/\/[::1]:7860"],"listSource":2,"listsAwaited":true})");
  EXPECT_EQ(state.loadedRulesCount, 45000);
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.lastFilterFailure, 5000000000);
  EXPECT_TRUE(state.starting);
  EXPECT_EQ(state.proxyAddresses, sent.proxyAddresses);
  EXPECT_EQ(state.listSource, TListSource::Downloaded);
  EXPECT_TRUE(state.listsAwaited);

  const TEditFilteredApp edit =
      RoundTrip(TEditFilteredApp::Create(TTessalineFilteredApp::Create("/usr/bin/fïrefox", true),
                                         TEditFilteredApp::kDelete),
                R"({"app":{"fullPath":"\/usr\/bin\/f\u00efrefox","enabled":true},"action":1})");
  EXPECT_EQ(edit.app.fullPath, "/usr/bin/fïrefox");
  EXPECT_TRUE(edit.app.enabled);
  EXPECT_EQ(edit.action, 1);

  // Only three members are set, yet the text lists the whole filter: defaults are written out, not
  // dropped. A member added to the written filter therefore has to be added to the expected text
  // as well.
  TFilterDetails filter;
  filter.filterId = 1003;
  filter.name = "Liste ü";
  filter.custom = true;
  const TAddFilter add = RoundTrip(
      TAddFilter::Create(filter, true),
      R"({"filter":{"filterId":1003,"name":"Liste \u00fc","description":"","subscriptionUrl":"",)"
      R"("groupId":0,"tags":[],"version":"","timeUpdated":"","checksum":"","homepage":"",)"
      R"("expires":0,"displayNumber":0,"rulesCount":0,"orvane":false,"defaultEnabled":false,)"
      R"("defaultVisible":false,"countryCode":"","custom":true,"enabled":false,"visible":false},)"
      R"("enabled":true})");
  // Compares the whole filter at once, so the members left at their defaults are covered too.
  EXPECT_EQ(add.filter, filter);
  EXPECT_TRUE(add.enabled);

  TAddFilterResult result;
  result.filter = filter;
  result.success = true;
  const std::string resultText = WriteJson(ToJson(result));
  // Only the end of the text is checked, because the filter part is already pinned above. It shows
  // that success follows the closed filter object.
  EXPECT_TRUE(resultText.ends_with(R"("visible":false},"success":true})")) << resultText;
}

TEST(IpcRecordsTest, DesktopRecordsTravelWithTheirExactMemberNames) {
  const TSetCustomRules rules = RoundTrip(TSetCustomRules::Create({"||ads.test^", "##.b"}),
                                          R"({"rules":["||ads.test^","##.b"]})");
  EXPECT_EQ(rules.rules, (std::vector<std::string>{"||ads.test^", "##.b"}));

  const TSetWhitelistRules allow =
      RoundTrip(TSetWhitelistRules::Create({"bank.test"}), R"({"domains":["bank.test"]})");
  EXPECT_EQ(allow.domains, std::vector<std::string>{"bank.test"});

  const TSetFilterStates states =
      RoundTrip(TSetFilterStates::Create({TFilterSubscription::Create(5, true, true)}),
                R"({"states":[{"category":5,"enabled":true,"visible":true}]})");
  // An ASSERT, because indexing states[0] of an empty vector below would be undefined behaviour.
  ASSERT_EQ(states.states.size(), 1u);
  EXPECT_EQ(states.states[0].category, 5);
  EXPECT_TRUE(states.states[0].visible);

  EXPECT_EQ(RoundTrip(TRemoveFilter::Create(1004), R"({"category":1004})").category, 1004);

  // An empty list travels as [] and is not left out of the object.
  EXPECT_TRUE(RoundTrip(TAddFilteredApps::Create({}), R"({"apps":[]})").apps.empty());
  const TAddFilteredApps apps =
      RoundTrip(TAddFilteredApps::Create({TTessalineFilteredApp::Create("/usr/bin/b", true)}),
                R"({"apps":[{"fullPath":"\/usr\/bin\/b","enabled":true}]})");
  ASSERT_EQ(apps.apps.size(), 1u);
  EXPECT_EQ(apps.apps[0].fullPath, "/usr/bin/b");

  EXPECT_TRUE(RoundTrip(TSetLogging::Create(true), R"({"enabled":true})").enabled);

  const TSetHTTPSExclusion exclusion = RoundTrip(TSetHTTPSExclusion::Create(false, "bank.test"),
                                                 R"({"isAdded":false,"domain":"bank.test"})");
  EXPECT_FALSE(exclusion.isAdded);
  EXPECT_EQ(exclusion.domain, "bank.test");
}

TEST(IpcRecordsTest, DesktopRecordArraysSkipWhatIsNotTheirType) {
  // Starts with an entry so that a reader which appended, or left the old list in place, would
  // fail.
  TSetCustomRules rules = TSetCustomRules::Create({"old"});
  // The number and the null are dropped one by one while their neighbours stay in order, which
  // leaves a and b.
  FromJson(json::parse(R"({"rules":["a",1,null,"b"]})"), rules);
  EXPECT_EQ(rules.rules, (std::vector<std::string>{"a", "b"}));
  // A bare string is not taken as a list of one. The member counts as mistyped, and the a and b
  // from the previous read are cleared.
  FromJson(json::parse(R"({"rules":"a"})"), rules);
  EXPECT_TRUE(rules.rules.empty());

  TSetFilterStates states;
  // The 7 is skipped and the object kept; its absent visible member reads as false.
  FromJson(json::parse(R"({"states":[7,{"category":3,"enabled":true}]})"), states);
  ASSERT_EQ(states.states.size(), 1u);
  EXPECT_EQ(states.states[0].category, 3);
  EXPECT_FALSE(states.states[0].visible);
}

TEST(IpcRecordsTest, ReportDetailsTravelAndSplitTheirTexts) {
  TReportDetails report;
  // This is 2^53 + 1, the first whole number a double cannot hold. A reader or writer going
  // through double would yield 9007199254740992.
  report.Id = 9007199254740993;
  report.FrameId = 4;
  report.URL = "https://ads.example/b.js";
  report.ResponseCode = 200;
  report.ResponseText = "OK";
  // The block travels unchanged, including the two lines that RequestHeadersArray must leave out
  // below: X-Veq-Id and the one that begins with a colon.
  report.RequestHeaders = "Host: ads.example\r\nX-Veq-Id: 7\r\n:authority: ads.example\r\n";
  report.ResponseHeaders = "Content-Type: text/javascript";
  report.IsBlocked = true;
  report.filterId = 2;
  report.OriginalRule = "||ads.example^";
  report.ConsideredRules = "||ads.example^\r\n@@||example^$document";
  report.RequestType = "Script";
  const TReportDetails read = RoundTrip(
      report,
      R"({"Id":9007199254740993,"FrameId":4,"URL":"https:\/\/ads.example\/b.js","ResponseCode":200,)"
      R"("ResponseText":"OK","RequestHeaders":"Host: ads.example\r\nX-Veq-Id: 7\r\n:authority: )"
      R"(ads.example\r\n","ResponseHeaders":"Content-Type: text\/javascript","IsBlocked":true,)"
      R"("IsAllowed":false,"filterId":2,"IsWhitelisted":false,"OriginalRule":"||ads.example^",)"
      R"("ConsideredRules":"||ads.example^\r\n@@||example^$document","RequestType":"Script"})");
  EXPECT_EQ(read.Id, report.Id);
  EXPECT_EQ(read.RequestHeaders, report.RequestHeaders);
  EXPECT_EQ(read.ConsideredRules, report.ConsideredRules);

  EXPECT_EQ(report.ConsideredRulesArray(),
            (std::vector<std::string>{"||ads.example^", "@@||example^$document"}));
  // Of the three request lines only Host remains, and its value keeps the space after the colon.
  EXPECT_EQ(report.RequestHeadersArray(),
            std::vector<TElementHeader>{TElementHeader::Create("Host", " ads.example")});
  EXPECT_EQ(report.ResponseHeadersArray(), std::vector<TElementHeader>{TElementHeader::Create(
                                               "Content-Type", " text/javascript")});
  // Empty text gives no entries at all, unlike the next case, where text ending in a separator
  // gives an empty last entry.
  EXPECT_TRUE(TReportDetails().ConsideredRulesArray().empty());
  // Splitting on CRLF leaves a before the separator and nothing after it, so two entries come
  // back.
  report.ConsideredRules = "a\r\n";
  EXPECT_EQ(report.ConsideredRulesArray(), (std::vector<std::string>{"a", ""}));
}

TEST(IpcRecordsTest, ReadersTolerateMissingAndMistypedMembers) {
  // Each member starts away from its default, so the zeros and falses expected below prove that
  // reading resets what the JSON lacks.
  TStateSetTo state = TStateSetTo::Create(1, 2, 3, true, 4, true);
  state.listSource = TListSource::Downloaded;
  // The count given as the string "7" is not converted; a value of the wrong type reads as 0, just
  // like a missing one.
  FromJson(json::parse(R"({"enabledFiltersCount":"7","loadedRulesCount":3000000000})"), state);
  EXPECT_EQ(state.enabledFiltersCount, 0);
  EXPECT_EQ(state.loadedRulesCount, 0);  // out of the field's range
  EXPECT_EQ(state.lastFilterChecked, 0);
  EXPECT_FALSE(state.enabled);
  EXPECT_EQ(state.lastFilterFailure, 0);  // from a core that does not send it
  EXPECT_FALSE(state.starting);
  EXPECT_TRUE(state.proxyAddresses.empty());
  EXPECT_EQ(state.listSource, TListSource::None);  // from a core that does not send it
  for (const int number : {-1, 3, 1000}) {
    // Set again before each read, so None must come from the rejected number and not from the
    // previous round.
    state.listSource = TListSource::Downloaded;
    // The nested braces build an object with one member, here {"listSource":-1} in the first
    // round. The numbers -1 and 3 lie just outside the range in use, and 1000 far beyond it.
    FromJson(json{{"listSource", number}}, state);
    EXPECT_EQ(state.listSource, TListSource::None) << number;
  }
  FromJson(json::parse(R"({"listSource":1})"), state);
  EXPECT_EQ(state.listSource, TListSource::BuiltInOnly);

  TAddFilter add;
  // A mistyped nested record falls back to its defaults without spoiling its neighbour: enabled is
  // still read.
  FromJson(json::parse(R"({"filter":"1003","enabled":true})"), add);
  EXPECT_EQ(add.filter, TFilterDetails());
  EXPECT_TRUE(add.enabled);

  TEditFilteredApp edit;
  // Even a document that is not an object must be read without an exception and give default
  // members.
  FromJson(json::parse("[1, 2]"), edit);
  EXPECT_EQ(edit.app.fullPath, "");
  EXPECT_EQ(edit.action, 0);
}

TEST(HeaderLinesTest, SplitHeaderLineKeepsEverythingAfterTheFirstColon) {
  // Only the first colon splits, so the port in the Referer line stays in the value. A line
  // without a colon is all key, and ":path: /" splits at its very start, giving an empty key and
  // "path: /".
  const struct {
    const char* line;
    const char* key;
    const char* value;
  } cases[] = {
      {"Host: example.com", "Host", " example.com"},
      {"Referer: https://a.example:8080/x", "Referer", " https://a.example:8080/x"},
      {"NoColon", "NoColon", ""},
      {"Empty:", "Empty", ""},
      {":path: /", "", "path: /"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SplitHeaderLine(c.line), TElementHeader::Create(c.key, c.value));
  }
}

TEST(HeaderLinesTest, ParseHeaderBlockLeavesOutInternalAndEmptyLines) {
  // Of the four lines only Host survives: the X-VEQ- name, the line that starts with a colon and
  // the empty line are dropped.
  EXPECT_EQ(ParseHeaderBlock("Host: a.example\r\nX-VEQ-ACTIVE: 1\r\n:authority: a.example\r\n\r\n"),
            std::vector<TElementHeader>{TElementHeader::Create("Host", " a.example")});
  // Blank lines count as empty, and x-exhdr-trace is internal. The name x-veq is kept because it
  // lacks the dash that follows it in the dropped names, DNT gets an empty value, and the last
  // line needs no CRLF.
  EXPECT_EQ(ParseHeaderBlock(" \t\r\nx-exhdr-trace: 1\r\nAccept: */*\r\nDNT\r\nx-veq: kept"),
            (std::vector<TElementHeader>{TElementHeader::Create("Accept", " */*"),
                                         TElementHeader::Create("DNT", ""),
                                         TElementHeader::Create("x-veq", " kept")}));
  // Lines are taken untrimmed; a lone LF does not split.
  EXPECT_EQ(ParseHeaderBlock(" Accept: a\nB: b"),
            std::vector<TElementHeader>{TElementHeader::Create(" Accept", " a\nB: b")});
  EXPECT_TRUE(ParseHeaderBlock("").empty());
}

}  // namespace
}  // namespace veq
