// Whole transactions through the request and response events over a real engine, settings store
// and user lists: one row per scenario under tests/fixtures/pipeline/ (rules.txt, request.http
// and, when the request passes, response.http; LF line ends, "{bypass}" standing for the
// request host's bypass cookie name).

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/string_utils.h"
#include "http/filtering/filter_events.h"
#include "http/transactions/http_transaction.h"
#include "kit/abi/veqkit.h"
#include "tests/http/filtering/fake_core_services.h"
#include "tests/http/kit_objects.h"
#include "tests/support/file_io.h"

namespace veq {
namespace {

struct RawMessage {
  std::string firstLine;  // with its CR LF
  std::string headers;    // CR LF lines and the blank line
  std::string body;
};

// The fixture's message with CR LF line ends in its head.
RawMessage ReadMessage(const std::string& path, const std::string& bypassName) {
  std::string text = TStringUtils::replaceAll(test::ReadFile(path), "{bypass}", bypassName);
  const std::size_t headEnd = text.find("\n\n");
  const std::string head = text.substr(0, headEnd + 1);
  RawMessage message;
  message.body = text.substr(headEnd + 2);
  const std::string crlfHead = TStringUtils::replaceAll(head, "\n", "\r\n");
  const std::size_t firstEnd = crlfHead.find("\r\n") + 2;
  message.firstLine = crlfHead.substr(0, firstEnd);
  message.headers = crlfHead.substr(firstEnd) + "\r\n";
  return message;
}

struct Scenario {
  const char* name;
  TRequestType type;
  bool partialResponse;
  // The request side.
  TFilterDecision requestDecision;
  int blockStatus;  // 0: no block response
  const char* blockContentType;
  // The response side (when the row has a response).
  const char* plan;  // the logged plan's reason; empty: none logged
  TFilterDecision responseDecision;
  const char* responseHeaderGone;  // a header the filter removed, or empty
  const char* responseBody;        // the body after filtering; empty: not compared
  const char* setCookie;           // the start of the Set-Cookie the response gets, or empty
  // Reports and counts.
  std::size_t reports;
  bool reportedWithRule;
  std::size_t counted;
};

// Requests get the default privacy edits (Do-Not-Track and the rest), so a passing request is
// modified.
const Scenario kScenarios[] = {
    {"blocked-script", TRequestType::Script, false, TFilterDecision::rfdModify, 500,
     "text/javascript", "", TFilterDecision::rfdAllow, "", "", "", 1, false, 1},
    // The page is let through and not cleaned; the page scripts still come, with the cookie
    // that ends the bypass.
    {"bypass-cookie", TRequestType::Document, false, TFilterDecision::rfdAllow, 0, "",
     "full response processing", TFilterDecision::rfdModify, "", "", "{bypass}=false; max-age=0", 1,
     false, 0},
    {"refresh", TRequestType::Script, false, TFilterDecision::rfdModify, 0, "", "",
     TFilterDecision::rfdAllow, "", "", "", 0, false, 0},
    {"header-block", TRequestType::Script, false, TFilterDecision::rfdModify, 0, "",
     "blocked by $header rule: ||page.example^$header=x-ad", TFilterDecision::rfdModify, "", "x()",
     "", 1, true, 1},
    {"partial-content", TRequestType::Script, true, TFilterDecision::rfdModify, 0, "",
     "stream bypass: 206 partial content", TFilterDecision::rfdAllowAndModify, "x-track", "x()", "",
     1, false, 0},
    {"replace", TRequestType::XmlHttpRequest, false, TFilterDecision::rfdModify, 0, "",
     "full response processing", TFilterDecision::rfdModify, "", "two and two", "", 1, false, 1},
    {"redirect", TRequestType::Script, false, TFilterDecision::rfdModify, 200,
     "application/javascript", "", TFilterDecision::rfdAllow, "", "", "", 1, false, 1},
    {"blocked-popup", TRequestType::Document, false, TFilterDecision::rfdModify, 500, "text/html",
     "", TFilterDecision::rfdAllow, "", "", "", 1, false, 1},
    {"removeparam", TRequestType::Document, false, TFilterDecision::rfdModify, 302, "text/html", "",
     TFilterDecision::rfdAllow, "", "", "", 1, false, 0},
    {"no-match", TRequestType::Script, false, TFilterDecision::rfdModify, 0, "",
     "full response processing", TFilterDecision::rfdAllow, "", "x()", "", 1, false, 0},
};

class PipelineScenariosTest : public ::testing::TestWithParam<Scenario> {
 protected:
  std::string Fixture(const std::string& file) const {
    return std::string(VEQ_PIPELINE_FIXTURES) + GetParam().name + "/" + file;
  }

  test::RecordingKit kit_;
  test::FakeCoreServices core_;
};

TEST_P(PipelineScenariosTest, Transaction) {
  const Scenario& row = GetParam();
  core_.LoadRules(test::ReadFile(Fixture("rules.txt")));
  core_.requestLogging = true;
  const std::string bypassName = core_.BypassCookieName("page.example");

  const RawMessage rawRequest = ReadMessage(Fixture("request.http"), bypassName);
  auto transaction = std::make_shared<THttpTransaction>(0, 1);
  transaction->SetIsSecure(true);
  const IHttpMessagePtr request = test::MakeMessageWithBody(
      PF_OBJECT_HTTP_REQUEST, rawRequest.firstLine, rawRequest.headers, rawRequest.body, false);
  request->SetRequestType(row.type);
  transaction->SetRequest(request);
  const IFilterContextPtr context = std::make_shared<TFilterContext>();
  transaction->SetContext(context);

  TFilterDecision decision = TFilterDecision::rfdAllow;
  IBlockResponsePtr block;
  FilterRequestEvent(core_, transaction, decision, block, context, false);
  EXPECT_EQ(decision, row.requestDecision);
  EXPECT_EQ(block != nullptr, row.blockStatus != 0);
  if (block) {
    EXPECT_EQ(block->GetHTTPCode(), row.blockStatus);
    EXPECT_EQ(block->GetContentType(), row.blockContentType);
  }
  for (const char* conditional : {"if-none-match", "if-modified-since"}) {
    if (std::string(row.name) == "refresh") {
      EXPECT_FALSE(request->GetHeaders()->ContainsKey(conditional)) << conditional;
    }
  }

  if (!block && std::string(row.plan).size() > 0) {
    const RawMessage rawResponse = ReadMessage(Fixture("response.http"), bypassName);
    const IHttpMessagePtr response =
        test::MakeMessageWithBody(PF_OBJECT_HTTP_RESPONSE, rawResponse.firstLine,
                                  rawResponse.headers, rawResponse.body, row.partialResponse);
    transaction->SetResponse(response);
    FilterResponseEvent(core_, transaction, decision, block, context, row.partialResponse);
    EXPECT_EQ(decision, row.responseDecision);
    const std::vector<std::string> entries = core_.Recorded().Entries();
    const std::string planLine =
        "VERBOSE Response plan [" + transaction->GetURL() + "]: " + row.plan;
    EXPECT_EQ(std::count(entries.begin(), entries.end(), planLine), 1) << planLine;
    if (*row.responseHeaderGone) {
      EXPECT_FALSE(response->GetHeaders()->ContainsKey(row.responseHeaderGone));
    }
    if (*row.responseBody) {
      EXPECT_EQ(response->GetContent()->GetContentAsString(), row.responseBody);
    }
    const std::string setCookie = response->GetHeaders()->GetValue("set-cookie");
    EXPECT_TRUE(
        setCookie.starts_with(TStringUtils::replaceAll(row.setCookie, "{bypass}", bypassName)))
        << setCookie;
    if (!*row.setCookie) {
      EXPECT_EQ(setCookie, "");
    }
  }

  const auto reports = core_.Reports();
  EXPECT_EQ(reports.size(), row.reports);
  if (!reports.empty()) {
    EXPECT_EQ(reports.back().rule != nullptr, row.reportedWithRule);
  }
  EXPECT_EQ(core_.Counted().size(), row.counted);
}

INSTANTIATE_TEST_SUITE_P(Rows, PipelineScenariosTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace veq
