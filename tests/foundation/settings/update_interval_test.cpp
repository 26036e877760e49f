#include "foundation/settings/update_interval.h"

#include <gtest/gtest.h>

#include <utility>

namespace veq {
namespace {

TEST(UpdateIntervalTest, SecondsByIntervalType) {
  const std::pair<std::int32_t, std::int64_t> cases[] = {{-1, 86400},  {0, 86400}, {1, 604800},
                                                         {2, 2592000}, {3, 0},     {-2, 0}};
  for (const auto& [type, seconds] : cases) {
    SCOPED_TRACE(type);
    EXPECT_EQ(UpdateIntervalSeconds(type), seconds);
  }
}

}  // namespace
}  // namespace veq
