// A connection's reads pause while the kit or the core pauses them, and go on only once
// neither does.

#include "core/driver/read_pauses.h"

#include <gtest/gtest.h>

#include <optional>

namespace veq {
namespace {

TEST(ReadPausesTest, EachSidesResumeWaitsForTheOthers) {
  TReadPauses pauses;
  using TBy = TReadPauses::TBy;
  const ENDPOINT_ID id = 7;
  const struct {
    TBy by;
    bool paused;
    std::optional<bool> set;
  } steps[] = {
      {TBy::Core, true, true},          {TBy::Kit, true, std::nullopt},
      {TBy::Core, false, std::nullopt}, {TBy::Kit, false, false},
      {TBy::Kit, false, std::nullopt},  {TBy::Kit, true, true},
      {TBy::Core, true, std::nullopt},  {TBy::Kit, false, std::nullopt},
      {TBy::Core, false, false},
  };
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(step++);
    EXPECT_EQ(pauses.Set(id, s.by, s.paused), s.set);
  }
  EXPECT_EQ(pauses.Set(8, TBy::Kit, true), std::optional<bool>(true)) << "connections apart";
  pauses.Forget(8);
  EXPECT_EQ(pauses.Set(8, TBy::Core, true), std::optional<bool>(true));
}

}  // namespace
}  // namespace veq
