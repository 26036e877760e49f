// HTTP/2 pages of one user edited as they stream, together past that user's held HTML budget:
// each waits on its own stream (the connection reads on for the others), the held total stays
// near the budget, and every page ends whole and edited once the others made room. A flood of one
// user's pages that never end stalls no other user's page, its pages paused too long are ended,
// and its pages' shares go with its connection.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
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

constexpr std::int64_t kLimit = 16 << 10;  // each user's
constexpr int kPages = 24;
constexpr std::size_t kPiece = 4 << 10;
// Each page's element stays open this long: held whole, within what the editor holds at most.
constexpr std::size_t kOpenElement = 24 << 10;
static_assert(kOpenElement + 2 * kPiece <= THtmlEditor::kHoldBound);
constexpr std::string_view kPageHead =
    "<!DOCTYPE html><html><head><title>t</title></head><body><p>kept</p><div class=\"banner\">";
constexpr std::string_view kLine = "<p>text of an element that has not ended</p>\n";
constexpr std::string_view kPageTail = "</div><p>end</p></body></html>";

// Whose pages are whose, by host: the kernel's uid of each page's client.
const std::map<std::string, THeldHtmlBudget::TUser, std::less<>> kOwners = {
    {"flood.example", 65534},
    {"news.example", 1000},
};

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
      THeldHtmlBudget::TUser owner = 1;
      if (const auto found = kOwners.find(transaction->GetRequest()->GetHost());
          found != kOwners.end()) {
        owner = found->second;
      }
      TCosmeticRuleList rules{std::make_shared<const TCosmeticRule>("$$.banner", -1, -1)};
      auto filter = std::make_shared<THtmlFilter>(
          host_, "", rules, std::make_shared<TFilterContext>(),
          THtmlPageInfo{"page.example", "page.example", "https://page.example/", "page.example",
                        "browser", NF_NO_USER, true},
          "N0nceN0nceN0nce0");
      auto editor = std::make_shared<TStreamHtmlEditor>(
          filter, nullptr, [] {}, owner);
      const IHttpMessagePtr response = transaction->GetResponse();
      bool bypass = false;
      std::string edited;
      editor->ProcessChunk(response->GetContent()->GetContentAsDecompressedBytes(), bypass, edited);
      response->GetContent()->SetContentBytes(edited);
      transaction->SetStreamEditor(editor);
      decision = TFilterDecision::rfdStreamModify;
    });
  }
  ~HeldPagesTest() override {
    // The pages left open go before the budget their shares are of.
    adapter_.SetRequestExpiration(0);
    adapter_.CleanupExpiredTransactions();
    THeldHtmlBudget::ReplaceProcess(previous_);
  }

  static KitObject Response(int stream, std::string_view body) {
    return KitObject(PF_OBJECT_HTTP2_RESPONSE, test::Http2Line(stream),
                     ":status: 200\r\ncontent-type: text/html\r\n\r\n", std::string(body));
  }

  static KitObject Request(int stream, std::string_view host) {
    return KitObject(PF_OBJECT_HTTP2_REQUEST, test::Http2Line(stream),
                     ":method: GET\r\n:scheme: https\r\n:authority: " + std::string(host) +
                         "\r\n:path: /\r\n\r\n",
                     "");
  }

  std::chrono::steady_clock::time_point clock_{};
  THeldHtmlBudget budget_{kLimit, [this] { return clock_; }};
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
  // Each page past the budget pauses within a piece of it, its share counting its buffers' room
  // too (up to a piece more); the one left running may hold its whole element.
  EXPECT_LE(most, kLimit + static_cast<std::int64_t>(kOpenElement + kPages * 2 * kPiece));
  EXPECT_EQ(budget_.Held(), 0);
  EXPECT_EQ(adapter_.TransactionCount(), 0);
}

// A flood of pages of one host that never end, of one user, beside a few of its small pages whose
// attribute stays open and whose site then goes quiet: a larger page of another host, fetched by
// another user, never waits and comes whole, during the flood and after the flood's client went,
// which takes every share of the flood's pages with it.
TEST_F(HeldPagesTest, AFloodOfPagesThatNeverEndStallsNoOtherUsersPage) {
  constexpr int kFlood = 24;
  constexpr int kSmall = 4;
  const ENDPOINT_ID flood = Connect();
  for (int i = 0; i < kSmall; ++i) {
    const int stream = 2 * (kFlood + i) + 1;
    ASSERT_TRUE(Whole(flood, Request(stream, "flood.example")));
    const std::string open = std::string(kPageHead) + "<p title=\"" + std::string(8 << 10, 'a');
    ASSERT_EQ(Part(flood, Response(stream, open)), PF_PART_SEND_AND_CONTINUE);
  }
  clock_ += THeldHtmlBudget::kIdleAfter;
  for (int i = 0; i < kFlood; ++i) {
    ASSERT_TRUE(Whole(flood, Request(2 * i + 1, "flood.example")));
    ASSERT_EQ(Part(flood, Response(2 * i + 1, kPageHead)), PF_PART_SEND_AND_CONTINUE);
  }
  bool floodGone = false;
  const auto floodRound = [&] {
    for (int i = 0; i < kFlood && !floodGone; ++i) {
      const int stream = 2 * i + 1;
      if (kit_.Held(flood, stream) || kit_.Ended(flood, stream)) continue;
      ASSERT_EQ(Part(flood, Response(stream, piece_)), PF_PART_SEND_AND_CONTINUE);
    }
  };
  // The other user's page, its banner kOpenElement long: one piece a round beside the flood's.
  const auto fetchNews = [&](ENDPOINT_ID news, int stream) {
    SCOPED_TRACE(stream);
    ASSERT_TRUE(Whole(news, Request(stream, "news.example")));
    const KitObject first = Response(stream, kPageHead);
    ASSERT_EQ(Part(news, first), PF_PART_SEND_AND_CONTINUE);
    std::string out = first.Stream(PF_HTTP_STREAM_BODY);
    for (std::size_t sent = 0; sent < kOpenElement; sent += piece_.size()) {
      floodRound();
      clock_ += std::chrono::milliseconds(50);
      ASSERT_FALSE(kit_.Held(news, stream)) << "the page waited at " << sent;
      const KitObject part = Response(stream, piece_);
      ASSERT_EQ(Part(news, part), PF_PART_SEND_AND_CONTINUE);
      out += part.Stream(PF_HTTP_STREAM_BODY);
    }
    const KitObject last = Response(stream, kPageTail);
    ASSERT_TRUE(Whole(news, last));
    out += last.Stream(PF_HTTP_STREAM_BODY);
    EXPECT_EQ(kit_.TimesHeld(news, stream), 0);
    EXPECT_TRUE(out.starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(out.find("banner"), std::string::npos);
    EXPECT_EQ(out.find(kLine), std::string::npos);
    EXPECT_TRUE(out.ends_with(std::string(kPageTail.substr(6))));
  };

  const ENDPOINT_ID news = Connect();
  ASSERT_NO_FATAL_FAILURE(fetchNews(news, 1));
  int held = 0;
  for (int i = 0; i < kFlood; ++i) held += kit_.TimesHeld(flood, 2 * i + 1) > 0 ? 1 : 0;
  EXPECT_GT(held, kFlood / 2) << "the flood's pages waited for each other";

  Close(flood);
  floodGone = true;
  EXPECT_EQ(budget_.Held(), 0) << "the flood's shares went with its connection";
  EXPECT_EQ(budget_.PausedCount(), 0);
  ASSERT_NO_FATAL_FAILURE(fetchNews(news, 3));
  EXPECT_EQ(adapter_.TransactionCount(), 0);
}

// A page paused while another page of its user holds on and never gives bytes back waits no
// longer than the wait limit: then its answer is ended (the kit resets its stream) and the rest
// its site sends is dropped, never passed on.
TEST_F(HeldPagesTest, APagePausedPastTheWaitLimitIsEndedNotPassedOn) {
  const ENDPOINT_ID connection = Connect();
  // The first piece goes before the edit may pause; the banner comes after it.
  const auto open = [&](int stream, std::size_t banner) {
    ASSERT_TRUE(Whole(connection, Request(stream, "flood.example")));
    ASSERT_EQ(Part(connection, Response(stream, kPageHead)), PF_PART_SEND_AND_CONTINUE);
    std::string lines;
    while (lines.size() < banner) lines += kLine;
    ASSERT_EQ(Part(connection, Response(stream, lines)), PF_PART_SEND_AND_CONTINUE);
  };
  // Streams 1 and 9: one user's.
  ASSERT_NO_FATAL_FAILURE(open(1, 4 << 10));
  ASSERT_NO_FATAL_FAILURE(open(9, 26 << 10));
  ASSERT_TRUE(kit_.Held(connection, 9));
  for (auto waited = std::chrono::seconds(0); waited <= THeldHtmlBudget::kWaitLimit;
       waited += std::chrono::seconds(1)) {
    clock_ += std::chrono::seconds(1);
    ASSERT_EQ(Part(connection, Response(1, kLine)), PF_PART_SEND_AND_CONTINUE);
  }
  EXPECT_TRUE(kit_.Ended(connection, 9));
  EXPECT_FALSE(kit_.Ended(connection, 1));
  EXPECT_EQ(budget_.PausedCount(), 0);
  EXPECT_LT(budget_.Held(), kLimit) << "the ended page's share counts nothing";
  EXPECT_EQ(Part(connection, Response(9, piece_)), PF_PART_BLOCK);
}

// The budget's orders for one stream carried out in the reverse order, as two threads may: the
// resume that overtook its pause stands, and the stream is not left held.
TEST_F(HeldPagesTest, APauseOvertakenByItsResumeLeavesNothingHeld) {
  const ENDPOINT_ID connection = Connect();
  std::vector<THeldHtmlBudget::TOrder> orders;
  budget_.SetCarrier([&](THeldHtmlBudget::TOrder order) { orders.push_back(order); });
  std::string lines;
  while (lines.size() < (12 << 10)) lines += kLine;
  for (const int stream : {1, 9}) {
    ASSERT_TRUE(Whole(connection, Request(stream, "flood.example")));
    ASSERT_EQ(Part(connection, Response(stream, kPageHead)), PF_PART_SEND_AND_CONTINUE);
    ASSERT_EQ(Part(connection, Response(stream, lines)), PF_PART_SEND_AND_CONTINUE);
  }
  ASSERT_EQ(orders.size(), 1U) << "the second page paused";
  ASSERT_TRUE(Whole(connection, Response(1, kPageTail)));
  ASSERT_EQ(orders.size(), 2U) << "the first one's end let it go on";
  orders[1].Carry();
  orders[0].Carry();
  budget_.SetCarrier({});
  EXPECT_FALSE(kit_.Held(connection, 9));
  EXPECT_EQ(budget_.PausedCount(), 0);
}

}  // namespace
}  // namespace veq
