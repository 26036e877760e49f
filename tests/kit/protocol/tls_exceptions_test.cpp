// The TLS exception table: kinds apart, lapse by each kind's time-out on an injected clock, and
// deletion by kind.

#include "kit/protocol/tls_exceptions.h"

#include <gtest/gtest.h>

namespace veq::test {
namespace {

TEST(TlsExceptionsTest, KindsAreApartLapseByTheirTimeoutAndAreClearedByKind) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  kit::TTlsExceptions exceptions;
  exceptions.SetClock([&now] { return now; });
  exceptions.SetTimeout(0, std::chrono::seconds(10));
  exceptions.SetTimeout(2, std::chrono::seconds(100));
  exceptions.Add(0, "a.test");
  exceptions.Add(1, "a.test");
  exceptions.Add(2, "192.0.2.1");
  exceptions.Add(3, "a.test");  // no such kind
  EXPECT_TRUE(exceptions.Has(0, "a.test"));
  EXPECT_FALSE(exceptions.Has(0, "b.test"));
  EXPECT_FALSE(exceptions.Has(2, "a.test"));
  EXPECT_FALSE(exceptions.Has(3, "a.test"));
  EXPECT_FALSE(exceptions.Has(-1, "a.test"));

  now += std::chrono::seconds(10);
  EXPECT_FALSE(exceptions.Has(0, "a.test"));
  EXPECT_TRUE(exceptions.Has(1, "a.test")) << "the default hour";
  EXPECT_TRUE(exceptions.Has(2, "192.0.2.1"));

  exceptions.Add(0, "a.test");  // added again: counted from now
  now += std::chrono::seconds(9);
  EXPECT_TRUE(exceptions.Has(0, "a.test"));

  exceptions.Clear(1);
  EXPECT_FALSE(exceptions.Has(1, "a.test"));
  EXPECT_TRUE(exceptions.Has(0, "a.test"));
  EXPECT_TRUE(exceptions.Has(2, "192.0.2.1"));
}

}  // namespace
}  // namespace veq::test
