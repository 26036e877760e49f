// Whole transactions through the request and response events over a real engine, settings store
// and user lists, with the filter adapter's handling of each answer played by its stand-in: one row
// per scenario under tests/fixtures/pipeline/<row>/:
//   rules.txt      the filter list
//   request.http   the request; response.http the response, when the request passes
//   block.http     the block response as sent, when the request or response is blocked
//   final.http     the response bytes that reach the browser, when they are not those of
//                  response.http
// LF line ends (CR LF in the head when sent). "{ticket}" stands for a block page's one-time
// value, issued for the page host's root in a request, "{token}" for the page token, "{nonce}" for
// the page's CSP nonce, "tm={stamp}" for the engine's reload time, "{pad}" for the filler that
// makes a response body as long as its row asks, and "{blockpage}" for the block page of the row's
// rule. A response body sent with "Content-Encoding: gzip" is written plain and compressed by the
// test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/user/https_rules.h"
#include "engine/user/whitelist.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "http/filtering/block_responses.h"
#include "http/filtering/filter_events.h"
#include "http/filtering/page_secrets.h"
#include "http/transactions/http_transaction.h"
#include "http/utils/http_utils.h"
#include "kit/abi/veqkit.h"
#include "tests/http/filtering/adapter_stand_in.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/kit_objects.h"
#include "tests/support/file_io.h"

namespace veq {
namespace {

using enum TFilterDecision;

struct RawMessage {
  std::string firstLine;  // with its CR LF
  std::string headers;    // CR LF lines and the blank line
  std::string body;
  std::string Bytes() const { return firstLine + headers + body; }
};

// The message in a fixture's text, CR LF put into its head.
RawMessage ParseMessage(const std::string& text) {
  const std::size_t headEnd = text.find("\n\n");
  const std::string head = text.substr(0, headEnd + 1);
  RawMessage message;
  message.body = headEnd == std::string::npos ? std::string() : text.substr(headEnd + 2);
  const std::string crlfHead = TStringUtils::replaceAll(head, "\n", "\r\n");
  const std::size_t firstEnd = crlfHead.find("\r\n") + 2;
  message.firstLine = crlfHead.substr(0, firstEnd);
  message.headers = crlfHead.substr(firstEnd) + "\r\n";
  return message;
}

bool IsHttp2(const RawMessage& message) {
  return message.firstLine.starts_with("x-exhdr-streamid");
}

const char* DecisionName(TFilterDecision decision) {
  switch (decision) {
    case rfdAllow:
      return "rfdAllow";
    case rfdAllowAndModify:
      return "rfdAllowAndModify";
    case rfdMoreDataReqired:
      return "rfdMoreDataReqired";
    case rfdModify:
      return "rfdModify";
    case rfdStreamModify:
      return "rfdStreamModify";
  }
  return "?";
}

// The plan kind that a logged reason belongs to.
int PlanKind(std::string_view reason) {
  if (reason.starts_with("blocked by ")) return 0;
  if (reason == "html body not yet available") return 1;
  if (reason == "content modifiers need the full body") return 2;
  if (reason.starts_with("stream bypass: ") || reason == "no body inspection needed") return 3;
  if (reason == "inject into the buffered html prefix") return 4;
  if (reason == "edit the html body as it streams") return 5;
  if (reason == "full response processing") return 6;
  return -1;
}

struct Scenario {
  const char* name;
  TRequestType type;
  // Set-up.
  bool secure = true;
  bool partialRequest = false;
  const char* allowlisted = "";            // an allow-list entry as typed
  const char* httpsExclusion = "";         // a host excluded from HTTPS filtering
  std::size_t cut = test::kWholeResponse;  // body bytes in the response's first part
  std::size_t chunk = 0;                   // bytes each later part adds (0: all the rest)
  std::size_t bodySize = 0;                // the response body's length once "{pad}" is filled in
  char padWith = 'a';                      // the filler's byte
  std::size_t heldBound = test::kWholeResponse;  // the kit's bound of a body held whole
  // The request side.
  TFilterDecision requestDecision = rfdModify;  // passing requests get the privacy edits
  const char* requestHeadersGone = "";          // blank-separated
  // The block page's rule and pop-up flag, when the block response carries the block page.
  const char* pageRule = "";
  bool pagePopups = false;
  // The response side: each plan as "kind reason", then each decision, in the order of the
  // response's parts.
  const char* plans = "";
  const char* responseDecisions = "";
  // Reports and counts.
  std::size_t reports = 0;
  bool reportedWithRule = false;
  std::size_t counted = 0;
  const char* logged = "";  // a line the core logs, when one must be
};

void PrintTo(const Scenario& row, std::ostream* out) { *out << row.name; }

const Scenario kScenarios[] = {
    // Requests.
    {.name = "blocked-script", .type = TRequestType::Script, .reports = 1, .counted = 1},
    // A request line always names a path: "/" for the site's root, which a rule that ends in "/"
    // after the host matches.
    {.name = "blocked-root-path", .type = TRequestType::Script, .reports = 1, .counted = 1},
    {.name = "blocked-document",
     .type = TRequestType::Document,
     .pageRule = "||blocked.example^$document",
     .reports = 1,
     .counted = 1},
    {.name = "blocked-popup",
     .type = TRequestType::Document,
     .pageRule = "||popup.example^$popup",
     .pagePopups = true,
     .reports = 1,
     .counted = 1},
    {.name = "redirect", .type = TRequestType::Script, .reports = 1, .counted = 1},
    {.name = "removeparam", .type = TRequestType::Document, .reports = 1},
    // The page is let through without its block page's value and not cleaned: no element goes,
    // and the manager tag is the only script an exempt page gets.
    {.name = "proceed",
     .type = TRequestType::Document,
     .plans = "6 full response processing",
     .responseDecisions = "rfdModify",
     .reports = 1},
    {.name = "refresh",
     .type = TRequestType::Script,
     .requestHeadersGone = "if-none-match if-modified-since",
     .plans = "6 full response processing",
     .responseDecisions = "rfdAllow",
     .reports = 1},
    {.name = "refresh-partial",
     .type = TRequestType::Script,
     .partialRequest = true,
     .requestDecision = rfdAllowAndModify,
     .requestHeadersGone = "if-none-match if-range"},
    // The blocking rule and the header rule both pass over the allow-listed page.
    {.name = "allowlisted",
     .type = TRequestType::Script,
     .allowlisted = "WWW.Page.example",
     .requestDecision = rfdAllow,
     .plans = "6 full response processing",
     .responseDecisions = "rfdAllow",
     .reports = 1},
    {.name = "banking-plain-http",
     .type = TRequestType::Document,
     .secure = false,
     .httpsExclusion = "bank.example",
     .requestDecision = rfdAllow,
     .responseDecisions = "rfdAllow"},
    {.name = "no-match",
     .type = TRequestType::Script,
     .plans = "6 full response processing",
     .responseDecisions = "rfdAllow",
     .reports = 1},
    // Header rules.
    {.name = "header-block",
     .type = TRequestType::Script,
     .plans = "0 blocked by $header rule: ||page.example^$header=x-ad",
     .responseDecisions = "rfdModify",
     .reports = 1,
     .reportedWithRule = true,
     .counted = 1},
    {.name = "header-allowlisted",
     .type = TRequestType::Script,
     .plans = "6 full response processing",
     .responseDecisions = "rfdAllow",
     .reports = 1},
    {.name = "removeheader-206",
     .type = TRequestType::Script,
     .cut = 3,
     .plans = "3 stream bypass: 206 partial content",
     .responseDecisions = "rfdAllowAndModify",
     .reports = 1},
    {.name = "replace",
     .type = TRequestType::XmlHttpRequest,
     .plans = "6 full response processing",
     .responseDecisions = "rfdModify",
     .reports = 1,
     .counted = 1},
    // Responses passed on as they stream.
    {.name = "bypass-content-range",
     .type = TRequestType::Script,
     .cut = 4,
     .plans = "3 stream bypass: content-range header",
     .responseDecisions = "rfdAllow",
     .reports = 1},
    {.name = "bypass-attachment",
     .type = TRequestType::Document,
     .cut = 4,
     .plans = "3 stream bypass: content-disposition attachment",
     .responseDecisions = "rfdAllow",
     .reports = 1},
    {.name = "bypass-downloadable",
     .type = TRequestType::Other,
     .cut = 4,
     .plans = "3 stream bypass: downloadable content-type: application/zip",
     .responseDecisions = "rfdAllow",
     .reports = 1},
    {.name = "bypass-length-over-cap",
     .type = TRequestType::Script,
     .cut = 4,
     .plans = "3 stream bypass: content-length 31457281 > cap",
     .responseDecisions = "rfdAllow",
     .reports = 1},
    {.name = "length-at-cap",
     .type = TRequestType::Script,
     .cut = 4,
     .plans = "3 no body inspection needed",
     .responseDecisions = "rfdAllow",
     .reports = 1},
    // A page is judged by the body it has so far: its first 30 bytes start it (no insertion
    // point yet), and the rest is edited as it streams.
    {.name = "document-length-over-cap",
     .type = TRequestType::Document,
     .cut = 30,
     .chunk = 40,
     .plans = "5 edit the html body as it streams",
     .responseDecisions = "rfdStreamModify",
     .reports = 1},
    // A fetch of HTML that has not started within 256 KiB passes on as it came, its blocked
    // script too, with a log line: held at most one part past the bound, never whole.
    {.name = "stream-never-starts",
     .type = TRequestType::Document,
     .cut = 262144,
     .chunk = 4096,
     .bodySize = 300000,
     .plans = "5 edit the html body as it streams | 5 edit the html body as it streams",
     .responseDecisions = "rfdMoreDataReqired, rfdAllow",
     .reports = 1,
     .logged = "INFO HTML answer from page.example passed on unedited: 266240 bytes"},
    // A page load is a page however it begins: edited as it streams from its first part, what
    // comes before its start passed through (blanks, a long comment), the tags where a browser
    // makes its head.
    {.name = "stream-blanks-before-doctype",
     .type = TRequestType::Document,
     .cut = 4096,
     .chunk = 4096,
     .bodySize = 300200,
     .padWith = ' ',
     .plans = "5 edit the html body as it streams",
     .responseDecisions = "rfdStreamModify",
     .reports = 1,
     .counted = 1},
    {.name = "stream-comment-before-doctype",
     .type = TRequestType::Document,
     .cut = 4096,
     .chunk = 16384,
     .bodySize = 300200,
     .plans = "5 edit the html body as it streams",
     .responseDecisions = "rfdStreamModify",
     .reports = 1,
     .counted = 1},
    // Over HTTP/1.0 with a length too: the edited body then ends with the connection.
    {.name = "http10-blanks-before-doctype",
     .type = TRequestType::Document,
     .cut = 4096,
     .chunk = 4096,
     .bodySize = 300139,
     .padWith = ' ',
     .plans = "5 edit the html body as it streams",
     .responseDecisions = "rfdStreamModify",
     .reports = 1,
     .counted = 1},
    {.name = "stream-head-first",
     .type = TRequestType::Document,
     .cut = 10,
     .chunk = 7,
     .plans = "5 edit the html body as it streams",
     .responseDecisions = "rfdStreamModify",
     .reports = 1,
     .counted = 1},
    {.name = "stream-text-first",
     .type = TRequestType::Document,
     .cut = 3,
     .chunk = 5,
     .plans = "5 edit the html body as it streams",
     .responseDecisions = "rfdStreamModify",
     .reports = 1,
     .counted = 1},
    // Pages edited as they stream: the blocked script goes and is counted; the report comes
    // when the stream editor finishes.
    {.name = "stream-http1",
     .type = TRequestType::Document,
     .cut = 60,
     .chunk = 7,
     .plans = "5 edit the html body as it streams",
     .responseDecisions = "rfdStreamModify",
     .reports = 1,
     .counted = 1},
    // The head outgrows every bound before the insertion point: the scripts still go in.
    {.name = "stream-insertion-past-bounds",
     .type = TRequestType::Document,
     .cut = 60,
     .chunk = 1 << 20,
     .bodySize = 31 << 20,
     .plans = "5 edit the html body as it streams",
     .responseDecisions = "rfdStreamModify",
     .reports = 1,
     .counted = 1},
    {.name = "stream-http2",
     .type = TRequestType::Document,
     .cut = 60,
     .chunk = 16,
     .plans = "5 edit the html body as it streams",
     .responseDecisions = "rfdStreamModify",
     .reports = 1,
     .counted = 1},
    // A page held whole for its content modifier that reaches the kit's bound: the modifier is
    // given up with a log line, and the page is edited as it streams from what was held on, its
    // scripts in, its blocked script and both banners out.
    {.name = "replace-page-past-held-bound",
     .type = TRequestType::Document,
     .cut = 60,
     .chunk = 4096,
     .bodySize = 300000,
     .heldBound = 65536,
     .plans = "2 content modifiers need the full body | 5 edit the html body as it streams",
     .responseDecisions = "rfdModify, rfdStreamModify",
     .reports = 1,
     .counted = 1,
     .logged = "INFO Whole-body edits given up for page.example: its body passed the bound of a "
               "held body at 65596 bytes"},
    // Held whole within the kit's bound but past the modifier's and the whole-body editor's: the
    // modifier is given up with a log line, and the page edited in steps.
    {.name = "replace-page-past-modifier-bound",
     .type = TRequestType::Document,
     .cut = 60,
     .bodySize = 31 << 20,
     .plans = "2 content modifiers need the full body | 6 full response processing",
     .responseDecisions = "rfdModify, rfdModify",
     .reports = 1,
     .counted = 1,
     .logged = "WARNING Content modifiers given up for page.example: a body of 32505856 bytes is "
               "past their bound of 10485760"},
    {.name = "xhtml-decompressed",
     .type = TRequestType::Document,
     .cut = 20,
     .plans = "5 edit the html body as it streams | 6 full response processing",
     .responseDecisions = "rfdModify, rfdModify",
     .reports = 1},
    // HTML fetched over HTTP/1.0 with a length, edited in its buffered start: it keeps a length.
    {.name = "http10-prefix",
     .type = TRequestType::Document,
     .cut = 70,
     .plans = "4 inject into the buffered html prefix",
     .responseDecisions = "rfdAllowAndModify",
     .reports = 1},
    {.name = "http10-empty",
     .type = TRequestType::Document,
     .cut = 0,
     .chunk = 70,
     .plans = "1 html body not yet available | 4 inject into the buffered html prefix",
     .responseDecisions = "rfdMoreDataReqired, rfdAllowAndModify",
     .reports = 1},
    {.name = "head-request",
     .type = TRequestType::Document,
     .cut = 70,
     .plans = "4 inject into the buffered html prefix",
     .responseDecisions = "rfdAllowAndModify",
     .reports = 1},
    // A fetch with no insertion point in the buffered start: wait up to 256 KiB (the whole body
    // came within it here), then pass the body on unedited.
    {.name = "prefix-wait-at-limit",
     .type = TRequestType::Document,
     .cut = 262144,
     .chunk = 4096,
     .bodySize = 262200,
     .plans = "4 inject into the buffered html prefix | 6 full response processing",
     .responseDecisions = "rfdMoreDataReqired, rfdModify",
     .reports = 1},
    {.name = "prefix-passes-past-limit",
     .type = TRequestType::Document,
     .cut = 262145,
     .bodySize = 262200,
     .plans = "4 inject into the buffered html prefix",
     .responseDecisions = "rfdAllow",
     .reports = 1},
};

// The bytes the adapter sends for a block response over HTTP/1.
std::string BlockResponseBytes(const IBlockResponse& block) {
  IHTTPHeadersPtr headers = block.GetHeaders();
  const std::string body =
      block.GetContentBytes().empty() ? block.GetBlockReason() : block.GetContentBytes();
  if (!headers->ContainsKey("content-type")) headers->SetContentType(block.GetContentType());
  if (!headers->ContainsKey("content-length"))
    headers->SetContentLength(std::to_string(body.size()));
  return THttpUtils::StatusCodeToHTTPV11Line(block.GetHTTPCode()) + "\r\n" + headers->ToStringEx() +
         body;
}

// The value of the first line of the head that names the header (any case); empty without one.
std::string HeadLineValue(const std::string& head, std::string_view name) {
  for (const std::string& line : TStringUtils::SplitLines(head)) {
    const std::size_t colon = line.find(':', 1);
    if (colon != std::string::npos && AsciiLowerCase(line.substr(0, colon)) == name) {
      return std::string(TStringUtils::Trim(std::string_view(line).substr(colon + 1)));
    }
  }
  return {};
}

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text.append(separator);
    text.append(item);
  }
  return text;
}

class PipelineScenariosTest : public ::testing::TestWithParam<Scenario> {
 protected:
  static constexpr std::string_view kTicket = "{ticket}";
  static constexpr std::size_t kTicketDigits = 32;

  std::string Fixture(const std::string& file) const {
    return std::string(VEQ_PIPELINE_FIXTURES) + GetParam().name + "/" + file;
  }
  bool HasFixture(const std::string& file) const { return std::filesystem::exists(Fixture(file)); }
  // An expected message, "{pad}" filled in.
  std::string ReadGolden(const std::string& file) const {
    return TStringUtils::replaceAll(test::ReadFile(Fixture(file)), "{pad}", pad_);
  }
  // A message sent, "{ticket}" filled in too.
  std::string ReadInput(const std::string& file) {
    std::string text = ReadGolden(file);
    if (text.find(kTicket) == std::string::npos) return text;
    return TStringUtils::replaceAll(
        text, kTicket, core_.PageSecrets().IssueProceedTicket("https://" + pageHost_ + "/"));
  }
  // The dynamic parts of bytes the filter wrote, as the fixtures write them.
  std::string Masked(std::string bytes) {
    const std::string_view ticketKey = "proceedTicket\\\":\\\"";
    if (const std::size_t at = bytes.find(ticketKey); at != std::string::npos) {
      bytes.replace(at + ticketKey.size(), kTicketDigits, kTicket);
    }
    bytes = TStringUtils::replaceAll(bytes, core_.GetPageToken("https://" + pageHost_ + "/"),
                                     "{token}");
    bytes = TStringUtils::replaceAll(bytes, "tm=" + std::to_string(core_.Engine().LastReload()),
                                     "tm={stamp}");
    const std::string nonce = context_->GetCspNonce([] { return std::string(); });
    if (!nonce.empty()) bytes = TStringUtils::replaceAll(bytes, nonce, "{nonce}");
    return bytes;
  }

  // The filler that makes the response body `bodySize` bytes long.
  void MakePad(const Scenario& row) {
    if (row.bodySize == 0) return;
    const std::string body = ParseMessage(test::ReadFile(Fixture("response.http"))).body;
    pad_.assign(row.bodySize - (body.size() - std::string_view("{pad}").size()), row.padWith);
  }

  void ExpectBlockResponse(const IBlockResponse& block) {
    const Scenario& row = GetParam();
    ASSERT_TRUE(HasFixture("block.http"));
    std::string expected = ParseMessage(ReadGolden("block.http")).Bytes();
    if (*row.pageRule) {
      const std::string page = GetPageBlockHtml(core_, row.pageRule, GetFilterName(core_, 1),
                                                kTicket, row.pagePopups, !row.pagePopups);
      ASSERT_FALSE(page.empty());
      expected = TStringUtils::replaceAll(expected, "{blockpage}", page);
      expected =
          TStringUtils::replaceAll(expected, "{blockpage-length}",
                                   std::to_string(page.size() - kTicket.size() + kTicketDigits));
    }
    EXPECT_EQ(Masked(BlockResponseBytes(block)), expected);
  }

  test::RecordingKit kit_;
  test::FakeCoreServices core_;
  IFilterContextPtr context_ = std::make_shared<TFilterContext>();
  std::string pageHost_;
  std::string pad_;
};

TEST_P(PipelineScenariosTest, Transaction) {
  const Scenario& row = GetParam();
  core_.LoadRules(test::ReadFile(Fixture("rules.txt")));
  core_.requestLogging = true;
  if (*row.allowlisted) core_.Whitelist().SetItems({row.allowlisted});
  if (*row.httpsExclusion) core_.HttpsRules().Modify(row.httpsExclusion, true, false);
  MakePad(row);

  // The request; the block page value it may carry is for its host's root.
  const RawMessage unfilled = ParseMessage(test::ReadFile(Fixture("request.http")));
  pageHost_ = HeadLineValue(unfilled.headers, IsHttp2(unfilled) ? ":authority" : "host");
  const RawMessage rawRequest = ParseMessage(ReadInput("request.http"));
  auto transaction = std::make_shared<THttpTransaction>(0, 1);
  transaction->SetIsSecure(row.secure);
  const IHttpMessagePtr request = test::MakeMessageWithBody(
      IsHttp2(rawRequest) ? PF_OBJECT_HTTP2_REQUEST : PF_OBJECT_HTTP_REQUEST, rawRequest.firstLine,
      rawRequest.headers, rawRequest.body, row.partialRequest, row.secure);
  request->SetRequestType(row.type);
  transaction->SetRequest(request);
  transaction->SetContext(context_);

  TFilterDecision decision = rfdAllow;
  IBlockResponsePtr block;
  FilterRequestEvent(core_, transaction, decision, block, context_, row.partialRequest);
  EXPECT_EQ(DecisionName(decision), std::string(DecisionName(row.requestDecision)));
  std::istringstream gone(row.requestHeadersGone);
  for (std::string name; gone >> name;) {
    EXPECT_FALSE(request->GetHeaders()->ContainsKey(name)) << name;
  }
  if (block) ExpectBlockResponse(*block);
  EXPECT_EQ(block == nullptr, !HasFixture("block.http") || HasFixture("response.http"));

  // The response.
  std::vector<std::string> decisions;
  if (!block && HasFixture("response.http")) {
    RawMessage rawResponse = ParseMessage(ReadInput("response.http"));
    std::string body = rawResponse.body;
    if (rawResponse.headers.find("Content-Encoding: gzip") != std::string::npos) {
      body = test::Gzip(body);
    }
    const test::TResponseOutcome outcome =
        test::PlayResponse(core_, transaction, context_, rawResponse.firstLine, rawResponse.headers,
                           body, row.cut, row.chunk, row.secure, row.heldBound);
    for (TFilterDecision answer : outcome.decisions) decisions.emplace_back(DecisionName(answer));
    if (outcome.block) {
      ExpectBlockResponse(*outcome.block);
    } else {
      const RawMessage expected =
          HasFixture("final.http") ? ParseMessage(ReadGolden("final.http"))
                                   : RawMessage{rawResponse.firstLine, rawResponse.headers, body};
      EXPECT_EQ(Masked(outcome.bytes), expected.Bytes());
      // An edited HTTP/1 body goes out with its own length.
      const std::size_t headEnd = outcome.bytes.find("\r\n\r\n") + 2;
      const std::string length = HeadLineValue(outcome.bytes.substr(0, headEnd), "content-length");
      if (!length.empty() && outcome.decisions.back() != rfdAllow) {
        EXPECT_EQ(length, std::to_string(outcome.bytes.size() - headEnd - 2));
      }
    }
  }
  EXPECT_EQ(Join(decisions, ", "), row.responseDecisions);

  std::vector<std::string> plans;
  const std::string planStart = "VERBOSE Response plan [" + transaction->GetURL() + "]: ";
  for (const std::string& entry : core_.Recorded().Entries()) {
    if (!entry.starts_with(planStart)) continue;
    const std::string reason = entry.substr(planStart.size());
    plans.push_back(std::to_string(PlanKind(reason)) + " " + reason);
  }
  EXPECT_EQ(Join(plans, " | "), row.plans);

  const auto reports = core_.Reports();
  EXPECT_EQ(reports.size(), row.reports);
  if (!reports.empty()) {
    EXPECT_EQ(reports.back().rule != nullptr, row.reportedWithRule);
  }
  EXPECT_EQ(core_.Counted().size(), row.counted);
  if (*row.logged) {
    const auto& entries = core_.Recorded().Entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
      return entry.starts_with(row.logged);
    })) << row.logged;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PipelineScenariosTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace veq
