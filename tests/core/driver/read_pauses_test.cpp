// A connection's reads pause while the kit or the core pauses them: both sides while the kit
// does, the site's side only while only the core does; a side goes on only once neither holds it.

#include "core/driver/read_pauses.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace veq {
namespace {

constexpr std::int32_t kUnchanged = -1;

TEST(ReadPausesTest, EachSidesResumeWaitsForTheOthers) {
  TReadPauses pauses;
  using TBy = TReadPauses::TBy;
  // The state applied by each Set, kUnchanged for none.
  std::int32_t applied = kUnchanged;
  const auto set = [&](ENDPOINT_ID id, TBy by, bool paused) {
    applied = kUnchanged;
    EXPECT_EQ(pauses.Set(id, by, paused,
                         [&](std::int32_t state) {
                           applied = state;
                           return NF_STATUS_SUCCESS;
                         }),
              NF_STATUS_SUCCESS);
    return applied;
  };
  const ENDPOINT_ID id = 7;
  const struct {
    TBy by;
    bool paused;
    std::int32_t state;
  } steps[] = {
      {TBy::Core, true, NF_READS_SITE_PAUSED}, {TBy::Kit, true, NF_READS_PAUSED},
      {TBy::Core, false, kUnchanged},          {TBy::Kit, false, NF_READS_GO},
      {TBy::Kit, false, kUnchanged},           {TBy::Kit, true, NF_READS_PAUSED},
      {TBy::Core, true, kUnchanged},           {TBy::Kit, false, NF_READS_SITE_PAUSED},
      {TBy::Core, false, NF_READS_GO},
  };
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(step++);
    EXPECT_EQ(set(id, s.by, s.paused), s.state);
  }
  EXPECT_EQ(set(8, TBy::Kit, true), NF_READS_PAUSED) << "connections apart";
  pauses.Forget(8);
  EXPECT_EQ(set(8, TBy::Core, true), NF_READS_SITE_PAUSED);
}

}  // namespace
}  // namespace veq
