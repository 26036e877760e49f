#include "kit/abi/veqkit.h"

#include <gtest/gtest.h>

#include <cstddef>

extern "C" const std::size_t veqkit_c_layout[];

namespace veq {
namespace {

TEST(VeqKitHeaderTest, CAndCppSeeTheSameLayouts) {
  const std::size_t cpp[] = {
      sizeof(NF_RULE_EX),
      offsetof(NF_RULE_EX, remotePort),
      offsetof(NF_RULE_EX, remoteIpAddressMask),
      offsetof(NF_RULE_EX, processName),
      offsetof(NF_RULE_EX, origin),
      sizeof(NF_TCP_CONN_INFO),
      offsetof(NF_TCP_CONN_INFO, remoteAddress),
      sizeof(PFEvents) / sizeof(void (*)(void)),
      offsetof(NF_TCP_CONN_INFO, userId),
  };
  for (std::size_t i = 0; i < std::size(cpp); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(veqkit_c_layout[i], cpp[i]);
  }
  EXPECT_EQ(cpp[0], 643u);
  EXPECT_EQ(cpp[4], 603u);
  EXPECT_EQ(cpp[7], 16u);  // the event table's entries
  EXPECT_EQ(cpp[8], 67u);
}

}  // namespace
}  // namespace veq
