#include "gui/number_format.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

TEST(NumberFormatTest, ByteSizes) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 Bytes"},       {1, "1 Bytes"},       {1024, "1024 Bytes"}, {1025, "1 KB"},
      {1536, "1.5 KB"},     {1048576, "1024 KB"}, {1048577, "1 MB"},    {1234567, "1.18 MB"},
      {5368709120, "5 GB"}, {INT64_MAX, "8 EB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FormatByteSize(c.bytes), c.text);
  }
}

TEST(NumberFormatTest, Counts) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {9999, "9999"},
      {10000, "10k+"},
      {10499, "10k+"},
      {10500, "11k+"},
      {1000000, "1000k+"},
      {1234567, "1m+"},
      {2500000000, "3b+"},
      {5000000000000, "5000b+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FormatCount(c.value), c.text);
  }
}

}  // namespace
}  // namespace veq
