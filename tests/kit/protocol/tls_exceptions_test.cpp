// The TLS exception table: kinds apart, entries for one program, host and port, lapse by each
// kind's time-out on an injected clock, and deletion by kind.

#include "kit/protocol/tls_exceptions.h"

#include <gtest/gtest.h>

namespace veq::test {
namespace {

using kit::TTlsExceptionKey;

TEST(TlsExceptionsTest, KindsAreApartLapseByTheirTimeoutAndAreClearedByKind) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  kit::TTlsExceptions exceptions;
  exceptions.SetClock([&now] { return now; });
  exceptions.SetTimeout(0, std::chrono::seconds(10));
  exceptions.SetTimeout(2, std::chrono::seconds(100));
  const TTlsExceptionKey a{"/usr/bin/app", "a.test", 443};
  const TTlsExceptionKey b{"/usr/bin/app", "b.test", 443};
  const TTlsExceptionKey address{"/usr/bin/app", "192.0.2.1", 443};
  exceptions.Add(0, a);
  exceptions.Add(1, a);
  exceptions.Add(2, address);
  exceptions.Add(3, a);  // no such kind
  EXPECT_TRUE(exceptions.Has(0, a));
  EXPECT_FALSE(exceptions.Has(0, b));
  EXPECT_FALSE(exceptions.Has(2, a));
  EXPECT_FALSE(exceptions.Has(3, a));
  EXPECT_FALSE(exceptions.Has(-1, a));

  now += std::chrono::seconds(10);
  EXPECT_FALSE(exceptions.Has(0, a));
  EXPECT_TRUE(exceptions.Has(1, a)) << "the default hour";
  EXPECT_TRUE(exceptions.Has(2, address));

  exceptions.Add(0, a);  // added again: counted from now
  now += std::chrono::seconds(9);
  EXPECT_TRUE(exceptions.Has(0, a));

  exceptions.Clear(1);
  EXPECT_FALSE(exceptions.Has(1, a));
  EXPECT_TRUE(exceptions.Has(0, a));
  EXPECT_TRUE(exceptions.Has(2, address));
}

TEST(TlsExceptionsTest, AnEntryIsForOneProgramHostAndPort) {
  kit::TTlsExceptions exceptions;
  exceptions.Add(1, {"/usr/bin/app", "Site.test", 443});
  struct Case {
    const char* name;
    TTlsExceptionKey key;
    bool has;
  };
  const Case cases[] = {
      {"the same", {"/usr/bin/app", "Site.test", 443}, true},
      {"the host in another case", {"/usr/bin/app", "site.TEST", 443}, true},
      {"another program", {"/usr/bin/other", "Site.test", 443}, false},
      {"an unknown program", {"", "Site.test", 443}, false},
      {"another port", {"/usr/bin/app", "Site.test", 8443}, false},
      {"another host", {"/usr/bin/app", "www.Site.test", 443}, false},
      {"fields that run together", {"/usr/bin/appSite.test", "", 443}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exceptions.Has(1, c.key), c.has);
  }
}

}  // namespace
}  // namespace veq::test
