/*
 * Runs one table of colour texts through ParsePromoColor and checks its result and the colour and
 * alpha it leaves for each.
 */
#include "gui/promotions/promo_color.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

TEST(PromoColorTest, ReadsTheColourForms) {
  struct Row {
    const char* text;
    bool ok;
    QColor color;
    int alpha;
  };
  // Channels are cut to their low byte: 300 gives 44 and -1 gives 255. An alpha is scaled by 255
  // first, so 0.5 gives 128 and 2 gives 510, cut to 254.
  const Row rows[] = {
      {"#abc", true, QColor(0xAA, 0xBB, 0xCC), 255},
      {"#102030", true, QColor(0x10, 0x20, 0x30), 255},
      {"  #102030\t", true, QColor(0x10, 0x20, 0x30), 255},
      {"#zz2030", true, QColor(0, 0x20, 0x30), 255},
      {"#abcd", false, Qt::white, 255},
      {"#", false, Qt::white, 255},
      {"", false, Qt::white, 255},
      {"   ", false, Qt::white, 255},
      {"rgba(255, 0, 0, 0.5)", true, QColor(255, 0, 0), 128},
      {"rgba(0,0,0,0.2)", true, QColor(0, 0, 0), 51},
      {" rgba(1,2,3,x) ", true, QColor(1, 2, 3), 255},
      {"rgba(a,2,3,1)", true, QColor(255, 2, 3), 255},
      {"rgba(1,2,3,2)", true, QColor(1, 2, 3), 254},
      {"rgba(1,2,3)", false, Qt::white, 255},
      {"rgb(300,0,0)", true, QColor(44, 0, 0), 255},
      {"rgb(-1,0,0)", true, QColor(255, 0, 0), 255},
      {"rgb(1,2,3,4)", false, Qt::white, 255},
      {"rgb(1,2,3", false, Qt::white, 255},
      {"RGB(1,2,3)", false, Qt::white, 255},
      {"red", false, Qt::white, 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // No row expects the start alpha 7, and no refused row expects this colour, so a refused text
    // has to set white and 255 itself.
    QColor color(1, 2, 3);
    std::uint8_t alpha = 7;
    EXPECT_EQ(ParsePromoColor(row.text, color, alpha), row.ok);
    EXPECT_EQ(color, row.color);
    EXPECT_EQ(alpha, row.alpha);
  }
}

}  // namespace
}  // namespace veq
