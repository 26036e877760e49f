#include "gui/controls/color_blend.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

TEST(ColorBlendTest, MixesEachChannelWithHalvesToEven) {
  struct Row {
    const char* name;
    QColor a;
    QColor b;
    double t;
    QColor expected;
  };
  const Row rows[] = {
      {"start", QColor(10, 20, 30), QColor(200, 100, 0), 0.0, QColor(10, 20, 30)},
      {"end", QColor(10, 20, 30), QColor(200, 100, 0), 1.0, QColor(200, 100, 0)},
      // 0.5 * 1 = 0.5 -> 0, 0.5 * 3 = 1.5 -> 2, 2 + 0.5 * 1 = 2.5 -> 2.
      {"halves to even", QColor(0, 0, 2), QColor(1, 3, 3), 0.5, QColor(0, 2, 2)},
      {"downwards", QColor(255, 255, 255), QColor(0, 0, 0), 0.25, QColor(191, 191, 191)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BlendColors(row.a, row.b, row.t), row.expected);
  }
}

TEST(ColorBlendTest, ArgbPutsAlphaAboveRedGreenBlue) {
  EXPECT_EQ(ColorToARGB(QColor(0x12, 0x34, 0x56), 0x78), 0x78123456u);
  EXPECT_EQ(WithAlpha(QColor(0x12, 0x34, 0x56), 160), QColor(0x12, 0x34, 0x56, 160));
}

}  // namespace
}  // namespace veq
