/*
 * Runs a table of texts through ColorFromText and compares each result with the expected QColor.
 */
#include "gui/glyphs/color_text.h"

#include <gtest/gtest.h>

namespace veq {
namespace {

TEST(ColorTextTest, NamesAndBlueGreenRedNumbers) {
  struct Row {
    const char* text;
    QColor expected;  // invalid: not a colour
  };
  // The lowest byte of the number is red: $00F0A8C1 splits into F0 blue, A8 green and C1 red,
  // which gives QColor(0xC1, 0xA8, 0xF0).
  const Row rows[] = {
      {"clRed", QColor(0xFF, 0, 0)},
      {"clwhite", QColor(0xFF, 0xFF, 0xFF)},
      {"clNavy", QColor(0, 0, 0x80)},
      {"$0000A500", QColor(0, 0xA5, 0)},
      {"$00F0A8C1", QColor(0xC1, 0xA8, 0xF0)},
      {"0xFF", QColor(0xFF, 0, 0)},
      {"255", QColor(0xFF, 0, 0)},
      {"", QColor()},
      {"clNoSuchColour", QColor()},
      {"$GG", QColor()},
      {"$FF000005", QColor()},  // a system colour
      {"red", QColor()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ColorFromText(row.text), row.expected);
  }
}

}  // namespace
}  // namespace veq
