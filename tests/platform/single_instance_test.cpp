#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace veq {
namespace {

TEST(SingleInstanceTest, TheFirstHoldsTheNameAndProbesNeverTakeIt) {
  const std::string name = "TessalineGUIActiveTest" + std::to_string(getpid());
  EXPECT_FALSE(TSingleInstance::IsActive(name));
  TSingleInstance first;
  ASSERT_TRUE(first.Acquire(name));
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(TSingleInstance::IsActive(name));  // past the backlog
  TSingleInstance second;
  EXPECT_FALSE(second.Acquire(name));
  first.Release();
  EXPECT_FALSE(TSingleInstance::IsActive(name));
  EXPECT_TRUE(second.Acquire(name));
}

}  // namespace
}  // namespace veq
