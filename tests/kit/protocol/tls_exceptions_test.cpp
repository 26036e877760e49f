// The TLS exception table: kinds apart, entries for one program of one user, host and port, lapse
// by each kind's time-out on an injected clock, refusals that start short and lengthen only when
// the same client refuses again, and deletion by kind and by user.

#include "kit/protocol/tls_exceptions.h"

#include <gtest/gtest.h>

namespace veq::test {
namespace {

using kit::TTlsExceptionKey;

TEST(TlsExceptionsTest, KindsAreApartLapseByTheirTimeoutAndAreClearedByKind) {
  // Time moves only when the test adds to now. The clock refers to this variable, so it is
  // declared before the table and outlives it.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  kit::TTlsExceptions exceptions;
  exceptions.SetClock([&now] { return now; });
  // Shorter than the two minutes a first refusal otherwise lasts, so the kind's time-out is what
  // ends this entry.
  exceptions.SetTimeout(0, std::chrono::seconds(10));
  exceptions.SetTimeout(2, std::chrono::seconds(100));
  const TTlsExceptionKey a{"/usr/bin/app", 1000, "a.test", 443};
  const TTlsExceptionKey b{"/usr/bin/app", 1000, "b.test", 443};
  const TTlsExceptionKey address{"/usr/bin/app", 1000, "192.0.2.1", 443};
  exceptions.Add(0, a);
  exceptions.Add(1, a);
  exceptions.Add(2, address);
  exceptions.Add(3, a);  // no such kind
  EXPECT_TRUE(exceptions.Has(0, a));
  EXPECT_FALSE(exceptions.Has(0, b));
  EXPECT_FALSE(exceptions.Has(2, a));
  EXPECT_FALSE(exceptions.Has(3, a));
  EXPECT_FALSE(exceptions.Has(-1, a));

  // Exactly at the time-out the entry is already gone: the last instant does not count.
  now += std::chrono::seconds(10);
  EXPECT_FALSE(exceptions.Has(0, a));
  EXPECT_TRUE(exceptions.Has(1, a)) << "the default hour";
  EXPECT_TRUE(exceptions.Has(2, address));

  exceptions.Add(0, a);  // refused again once lapsed: twice as long, within the kind's time-out
  // Added at second 10 and capped to 10 seconds, the entry runs to second 20; this is second 19.
  now += std::chrono::seconds(9);
  EXPECT_TRUE(exceptions.Has(0, a));

  // Both other entries still have time left here, so if one were missing, Clear would have reached
  // beyond its kind.
  exceptions.Clear(1);
  EXPECT_FALSE(exceptions.Has(1, a));
  EXPECT_TRUE(exceptions.Has(0, a));
  EXPECT_TRUE(exceptions.Has(2, address));
}

TEST(TlsExceptionsTest, AnEntryIsForOneProgramHostAndPort) {
  kit::TTlsExceptions exceptions;
  // No clock is set, as the default time-out far outlasts the test.
  exceptions.Add(1, {"/usr/bin/app", 1000, "Site.test", 443});
  struct Case {
    const char* name;
    TTlsExceptionKey key;
    bool has;
  };
  // The last case joins to the same text as the stored key, "/usr/bin/app" followed by
  // "Site.test", so it would match if the fields were compared as one string without separators.
  // An unknown program or user is a value of its own and does not match a known one.
  const Case cases[] = {
      {"the same", {"/usr/bin/app", 1000, "Site.test", 443}, true},
      {"the host in another case", {"/usr/bin/app", 1000, "site.TEST", 443}, true},
      {"another program", {"/usr/bin/other", 1000, "Site.test", 443}, false},
      {"an unknown program", {"", 1000, "Site.test", 443}, false},
      {"another user", {"/usr/bin/app", 1001, "Site.test", 443}, false},
      {"an unknown user", {"/usr/bin/app", std::nullopt, "Site.test", 443}, false},
      {"another port", {"/usr/bin/app", 1000, "Site.test", 8443}, false},
      {"another host", {"/usr/bin/app", 1000, "www.Site.test", 443}, false},
      {"fields that run together", {"/usr/bin/appSite.test", 1000, "", 443}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exceptions.Has(1, c.key), c.has);
  }
}

TEST(TlsExceptionsTest, ARefusalCostsMinutesAndLengthensOnlyWhenTheClientRefusesAgain) {
  using std::chrono::minutes;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  kit::TTlsExceptions exceptions;
  exceptions.SetClock([&now] { return now; });
  const TTlsExceptionKey firefox{"/usr/bin/firefox", 1000, "news.test", 443};
  const TTlsExceptionKey other{"/usr/bin/firefox", 1000, "shop.test", 443};
  // Each refusal comes once the one before lapsed: interception was tried again and refused.
  const int expected[] = {2, 4, 8, 16, 32, 60, 60};
  for (const int length : expected) {
    SCOPED_TRACE(length);
    EXPECT_EQ(exceptions.Add(0, firefox), minutes(length));
    // Its other connections refusing meanwhile change nothing.
    EXPECT_EQ(exceptions.Add(0, firefox), minutes(length));
    // Checks both sides of the end: present one second before it, gone exactly at it.
    now += minutes(length) - std::chrono::seconds(1);
    EXPECT_TRUE(exceptions.Has(0, firefox));
    EXPECT_FALSE(exceptions.Has(0, other));
    now += std::chrono::seconds(1);
    EXPECT_FALSE(exceptions.Has(0, firefox)) << "intercepted again";
  }
  EXPECT_EQ(exceptions.Add(0, other), minutes(2)) << "another host starts short";
  // A refusal right at the lapse lengthens the next entry, while one two hours later starts again
  // at 2 minutes. The test does not fix where between them the change lies.
  now += std::chrono::hours(2);
  EXPECT_EQ(exceptions.Add(0, firefox), minutes(2)) << "long after the last one: afresh";
}

TEST(TlsExceptionsTest, RefusalsOfAUserEndWhenTheRootsReachItsStores) {
  kit::TTlsExceptions exceptions;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  exceptions.SetClock([&now] { return now; });
  const TTlsExceptionKey alice{"/usr/bin/firefox", 1000, "news.test", 443};
  const TTlsExceptionKey bob{"/usr/bin/firefox", 1001, "news.test", 443};
  const TTlsExceptionKey unknown{"/usr/bin/firefox", std::nullopt, "news.test", 443};
  exceptions.Add(0, alice);
  // Exactly the first entry's length, so it has lapsed and the next Add counts as a new refusal.
  // Any earlier, it would change nothing.
  now += std::chrono::minutes(2);
  exceptions.Add(0, alice);  // lengthened to 4 minutes
  exceptions.Add(0, bob);
  exceptions.Add(0, unknown);
  exceptions.Add(1, alice);
  // Only kind 0 of user 1000 goes. The entry with no known user stays, as it is not taken to be
  // this user's.
  exceptions.ClearUser(0, 1000);
  EXPECT_FALSE(exceptions.Has(0, alice));
  EXPECT_TRUE(exceptions.Has(0, bob));
  EXPECT_TRUE(exceptions.Has(0, unknown));
  EXPECT_TRUE(exceptions.Has(1, alice)) << "another kind";
  // Had the count of earlier refusals survived, the step after 4 minutes would be 8.
  EXPECT_EQ(exceptions.Add(0, alice), std::chrono::minutes(2)) << "its lengthening is gone too";
}

}  // namespace
}  // namespace veq::test
