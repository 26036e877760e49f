/*
 * Checks the filter state kept for one transaction: a default context has both flags off, no rules
 * and no cached match, and the CSP nonce comes from a generator that the caller passes in.
 */
#include "http/transactions/filter_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veq {
namespace {

TEST(FilterContextTest, FlagsAndRules) {
  TFilterContext context;
  EXPECT_FALSE(context.GetIsIgnored());
  EXPECT_FALSE(context.GetIsWhitelisted());
  EXPECT_TRUE(context.GetConsideredRules().empty());
  EXPECT_EQ(context.GetCachedResponseMatch(), nullptr);

  context.SetIsIgnored(true);
  context.SetIsWhitelisted(true);
  context.AddConsideredRule("||ads.test^");
  context.AddConsideredRule("@@||ads.test/ok^");
  // A rule added twice is listed twice: the expected list has three entries in call order, so the
  // context neither merges nor sorts them.
  context.AddConsideredRule("||ads.test^");
  EXPECT_TRUE(context.GetIsIgnored());
  EXPECT_TRUE(context.GetIsWhitelisted());
  EXPECT_EQ(context.GetConsideredRules(),
            (std::vector<std::string>{"||ads.test^", "@@||ads.test/ok^", "||ads.test^"}));
}

TEST(FilterContextTest, TheCspNonceIsMadeOnce) {
  TFilterContext context;
  int made = 0;
  // The generator counts its own runs, so a second run for the same context would show up as
  // "nonce2".
  const TCspNonceGenerator generate = [&made] { return "nonce" + std::to_string(++made); };
  EXPECT_EQ(context.GetCspNonce(generate), "nonce1");
  EXPECT_EQ(context.GetCspNonce(generate), "nonce1");
  EXPECT_EQ(made, 1);
  TFilterContext other;
  EXPECT_EQ(other.GetCspNonce(generate), "nonce2");  // each transaction its own
}

}  // namespace
}  // namespace veq
