// The secrets pages may see: each site's page token and the block pages' one-time values.

#include "http/filtering/page_secrets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace veq {
namespace {

// Empty text passes too, which is why the tests check the length as well.
bool IsLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(PageSecretsTest, ThePageTokenIs128BitsInHexAndARunsOwn) {
  const TPageSecrets first;
  const TPageSecrets second;
  const std::string token = first.PageToken("https://site.test/");
  // 32 hex digits of 4 bits each make the 128 bits.
  EXPECT_EQ(token.size(), 32u);
  EXPECT_TRUE(IsLowerHex(token));
  // The same page gets another token from another object, so a token is good only for the object
  // that made it.
  EXPECT_NE(token, second.PageToken("https://site.test/"));
}

// Each host, not each site: "www.<suffix>" must not hold the token of "<suffix>".
TEST(PageSecretsTest, EachHostHasATokenOfItsOwn) {
  const TPageSecrets secrets;
  // The token to compare with comes from a URL with a path. The rows show that scheme, port, path,
  // letter case and a trailing dot leave it unchanged, while a different host changes it, even
  // when the query contains this site's address.
  const std::string token = secrets.PageToken("https://www.site.test/a/b.html");
  const struct {
    const char* page;
    bool same;
  } cases[] = {
      {"https://www.site.test/", true},
      {"http://WWW.Site.Test:8080/other?q#f", true},
      {"https://www.site.test", true},  // an origin
      {"https://www.site.test.:443/", true},
      {"https://site.test/", false},
      {"https://site.test", false},
      {"https://other.test/", false},
      {"https://sub.site.test/", false},
      {"https://site.test.other.test/", false},
      {"https://other.test/?https://site.test/", false},
      {"https://othersite.test/", false},
      {"https://[::1]/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(secrets.PageToken(c.page) == token, c.same);
  }
}

class ProceedTicketTest : public ::testing::Test {
 protected:
  // Declared before secrets_, whose clock reads it at each call. Tests age a ticket by moving this
  // value, without waiting.
  std::chrono::steady_clock::time_point now_{};
  TPageSecrets secrets_{[this] { return now_; }};
};

TEST_F(ProceedTicketTest, ATicketLetsItsOwnUrlThroughOnce) {
  const std::string url = "http://good.test/ads/x";
  const std::string ticket = secrets_.IssueProceedTicket(url);
  EXPECT_EQ(ticket.size(), 32u);
  EXPECT_TRUE(IsLowerHex(ticket));
  // A second ticket for the same URL differs from the first and does not cancel it, as the next
  // line still redeems the first.
  EXPECT_NE(secrets_.IssueProceedTicket(url), ticket);
  EXPECT_TRUE(secrets_.RedeemProceedTicket(url, ticket));
  EXPECT_FALSE(secrets_.RedeemProceedTicket(url, ticket)) << "spent";
}

TEST_F(ProceedTicketTest, AnyOtherUseSpendsNothingButTheTicket) {
  const std::string url = "http://good.test/ads/x";
  const struct {
    const char* name;
    std::string url;
    std::chrono::minutes age;
  } cases[] = {
      {"another path", "http://good.test/ads/y", std::chrono::minutes(0)},
      {"another host", "http://other.test/ads/x", std::chrono::minutes(0)},
      {"the URL with more", "http://good.test/ads/x?y", std::chrono::minutes(0)},
      {"too late", url, TPageSecrets::kTicketLifetime + std::chrono::minutes(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ticket = secrets_.IssueProceedTicket(url);
    // Time adds up over the rows, but each row issues its ticket at the current time, so one row's
    // age does not touch the next one's ticket.
    now_ += c.age;
    EXPECT_FALSE(secrets_.RedeemProceedTicket(c.url, ticket));
    // Even the right URL fails now: a failed attempt uses the ticket up, so it cannot be tried
    // against one URL after another.
    EXPECT_FALSE(secrets_.RedeemProceedTicket(url, ticket)) << "spent by the wrong use";
  }
  // A value of the right length that was not issued is refused, and so is an empty one.
  EXPECT_FALSE(secrets_.RedeemProceedTicket(url, std::string(32, '0')));
  EXPECT_FALSE(secrets_.RedeemProceedTicket(url, ""));
}

TEST_F(ProceedTicketTest, TheOldestTicketGoesWhenTheTableIsFull) {
  const std::string oldest = secrets_.IssueProceedTicket("http://a.test/0");
  std::vector<std::string> later;
  // With the ticket issued above, this makes kMaxTickets + 1, one more than the table holds.
  for (std::size_t i = 1; i <= TPageSecrets::kMaxTickets; ++i) {
    // Gives each ticket its own issue time, so there is no doubt which is the oldest.
    now_ += std::chrono::milliseconds(1);
    later.push_back(secrets_.IssueProceedTicket("http://a.test/" + std::to_string(i)));
  }
  EXPECT_FALSE(secrets_.RedeemProceedTicket("http://a.test/0", oldest));
  // later starts with the ticket for "/1", just 1 ms younger than the dropped one. That it still
  // works shows the first ticket went for lack of room and not for its age.
  EXPECT_TRUE(secrets_.RedeemProceedTicket("http://a.test/1", later.front()));
  EXPECT_TRUE(
      secrets_.RedeemProceedTicket("http://a.test/" + std::to_string(later.size()), later.back()));
}

}  // namespace
}  // namespace veq
