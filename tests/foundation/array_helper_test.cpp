#include "foundation/array_helper.h"

#include <gtest/gtest.h>

#include <string>

namespace veq {
namespace {

TEST(ArrayHelperTest, FindsWithDefaultEquality) {
  const std::vector<std::string> values{"a", "b", "a"};
  EXPECT_TRUE(TArrayHelper::Contains(values, std::string("b")));
  EXPECT_FALSE(TArrayHelper::Contains(values, std::string("B")));
  EXPECT_EQ(TArrayHelper::IndexOf(values, std::string("a")), 0);
  EXPECT_EQ(TArrayHelper::IndexOf(std::vector<int>{}, 1), -1);
}

TEST(ArrayHelperTest, FullIndexOfChecksItsArguments) {
  const std::vector<int> values{1, 2, 3, 2};
  const std::function<bool(const int&, const int&)> equal = [](const int& a, const int& b) {
    return a == b;
  };
  EXPECT_EQ(TArrayHelper::IndexOf(values, 2, equal, 2, 2), 3);
  EXPECT_EQ(TArrayHelper::IndexOf(values, 2, equal, 4, 0), -1);

  const struct {
    bool withComparer;
    int index, count;
    const char* argument;
  } errors[] = {{false, 0, 1, "comparer"},
                {true, -1, 1, "index"},
                {true, 5, 0, "index"},
                {true, 0, -1, "count"},
                {true, 2, 3, "count"}};
  for (const auto& e : errors) {
    SCOPED_TRACE(e.argument);
    try {
      TArrayHelper::IndexOf(values, 2, e.withComparer ? equal : nullptr, e.index, e.count);
      ADD_FAILURE() << "no error raised";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), e.argument);
    }
  }
}

}  // namespace
}  // namespace veq
