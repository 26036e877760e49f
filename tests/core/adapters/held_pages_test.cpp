// HTTP/2 pages edited as they stream, together past the held HTML budget: each waits on its own
// stream (the connection reads on for the others), the held total stays near the budget, and
// every page ends whole and edited once the others made room.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/adapters/filter_adapter.h"
#include "engine/cosmetic/cosmetic_rule.h"
#include "http/html/held_html_budget.h"
#include "http/html/html_editor.h"
#include "http/html/html_filter.h"
#include "http/html/stream_html_editor.h"
#include "http/transactions/filter_context.h"
#include "tests/core/adapters/adapter_fixture.h"
#include "tests/http/html/fake_html_filter_host.h"

namespace veq {
namespace {

using test::KitObject;

constexpr std::int64_t kLimit = 4 << 20;
constexpr int kPages = 24;
constexpr std::size_t kPiece = 32 << 10;
// Each page's element stays open this long: held whole, well within the editor's look-ahead.
constexpr std::size_t kOpenElement = 640 << 10;
constexpr std::string_view kPageHead =
    "<!DOCTYPE html><html><head><title>t</title></head><body><p>kept</p><div class=\"banner\">";
constexpr std::string_view kLine = "<p>text of an element that has not ended</p>\n";
constexpr std::string_view kPageTail = "</div><p>end</p></body></html>";

class HeldPagesTest : public test::AdapterFixture<TNFSDKFilterAdapter> {
 protected:
  HeldPagesTest() : previous_(THeldHtmlBudget::ReplaceProcess(&budget_)) {
    host_.manager = false;
    while (piece_.size() < kPiece) piece_ += kLine;
    // Each page's edit removes the banner, which ends only with the page.
    adapter_.SetOnFilterResponse([this](TNFSDKFilterAdapter&,
                                        const IHttpTransactionPtr& transaction,
                                        TFilterDecision& decision, IBlockResponsePtr&,
                                        const IFilterContextPtr&, bool) {
      TCosmeticRuleList rules{std::make_shared<const TCosmeticRule>("$$.banner", -1, -1)};
      auto filter = std::make_shared<THtmlFilter>(
          host_, "", rules, std::make_shared<TFilterContext>(),
          THtmlPageInfo{"page.example", "page.example", "https://page.example/", "page.example",
                        "browser", NF_NO_USER, true},
          "N0nceN0nceN0nce0");
      auto editor = std::make_shared<TStreamHtmlEditor>(filter, nullptr, [] {});
      const IHttpMessagePtr response = transaction->GetResponse();
      bool bypass = false;
      std::string edited;
      editor->ProcessChunk(response->GetContent()->GetContentAsDecompressedBytes(), bypass, edited);
      response->GetContent()->SetContentBytes(edited);
      transaction->SetStreamEditor(editor);
      decision = TFilterDecision::rfdStreamModify;
    });
  }
  ~HeldPagesTest() override { THeldHtmlBudget::ReplaceProcess(previous_); }

  static KitObject Response(int stream, std::string_view body) {
    return KitObject(PF_OBJECT_HTTP2_RESPONSE, test::Http2Line(stream),
                     ":status: 200\r\ncontent-type: text/html\r\n\r\n", std::string(body));
  }

  THeldHtmlBudget budget_{kLimit};
  THeldHtmlBudget* previous_;
  test::FakeHtmlFilterHost host_;
  std::string piece_;
};

TEST_F(HeldPagesTest, ManyHttp2PagesPastTheBudgetWaitByStreamAndAllEndEdited) {
  const ENDPOINT_ID connection = Connect();
  struct TPage {
    int stream = 0;
    std::size_t sent = 0;
    bool ended = false;
    std::string out;
  };
  std::vector<TPage> pages(kPages);
  for (int i = 0; i < kPages; ++i) {
    TPage& page = pages[i];
    page.stream = 2 * i + 1;
    const KitObject request(
        PF_OBJECT_HTTP2_REQUEST, test::Http2Line(page.stream),
        ":method: GET\r\n:scheme: https\r\n:authority: page.example\r\n:path: /\r\n\r\n", "");
    ASSERT_TRUE(Whole(connection, request));
    const KitObject first = Response(page.stream, kPageHead);
    ASSERT_EQ(Part(connection, first), PF_PART_SEND_AND_CONTINUE);
    page.out = first.Stream(PF_HTTP_STREAM_BODY);
  }

  // As the kit does, a held stream gets nothing more until it is let go (the window it still
  // had is left out: the site sends at most that).
  std::int64_t most = 0;
  int ended = 0;
  for (int round = 0; ended < kPages; ++round) {
    ASSERT_LT(round, 100000) << "the pages never end";
    for (TPage& page : pages) {
      if (page.ended || kit_.Held(connection, page.stream)) continue;
      if (page.sent < kOpenElement) {
        const KitObject part = Response(page.stream, piece_);
        ASSERT_EQ(Part(connection, part), PF_PART_SEND_AND_CONTINUE);
        page.out += part.Stream(PF_HTTP_STREAM_BODY);
        page.sent += piece_.size();
      } else {
        const KitObject last = Response(page.stream, kPageTail);
        ASSERT_TRUE(Whole(connection, last));
        page.out += last.Stream(PF_HTTP_STREAM_BODY);
        page.ended = true;
        ++ended;
      }
      most = std::max(most, budget_.Held());
    }
  }

  int held = 0;
  for (const TPage& page : pages) {
    held += kit_.TimesHeld(connection, page.stream) > 0 ? 1 : 0;
    EXPECT_FALSE(kit_.Held(connection, page.stream)) << page.stream;
    EXPECT_TRUE(page.out.starts_with("<!DOCTYPE html>")) << page.stream;
    EXPECT_NE(page.out.find("<p>kept</p>"), std::string::npos) << page.stream;
    EXPECT_EQ(page.out.find("banner"), std::string::npos) << page.stream;
    EXPECT_EQ(page.out.find(kLine), std::string::npos) << page.stream;
    EXPECT_TRUE(page.out.ends_with(std::string(kPageTail.substr(6)))) << page.stream;
  }
  EXPECT_GT(held, kPages / 2);
  // Each page past the budget pauses within a piece of it; the one left running may hold its
  // whole element.
  EXPECT_LE(most, kLimit + static_cast<std::int64_t>(kOpenElement + kPages * kPiece));
  EXPECT_EQ(budget_.Held(), 0);
  EXPECT_EQ(adapter_.TransactionCount(), 0);
}

}  // namespace
}  // namespace veq
