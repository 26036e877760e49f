/*
 * Checks the colours of the dark and light palettes, and that applying a theme changes the style
 * and palette of the whole application. One table drives the palette test: each row points at a
 * palette entry, which the loop reads from both palettes. The style test applies dark first and
 * then light, so its last check also shows that nothing of the dark palette stays behind. It reads
 * QApplication's style and palette, so it needs a running application.
 */
#include "gui/theme/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QStyle>

namespace veq {
namespace {

struct PaletteRow {
  const char* name;
  // A pointer to member, so one row can read the same entry from either palette.
  QColor TThemePalette::*entry;
  // Colours are written 0xRRGGBB, without alpha.
  unsigned dark;
  unsigned light;
};

TEST(ThemeTest, PaletteHoldsBothThemesColours) {
  const PaletteRow rows[] = {
      {"TextColor", &TThemePalette::TextColor, 0xE6EEFF, 0x3E4F59},
      {"SecondaryTextColor", &TThemePalette::SecondaryTextColor, 0xC0C0C0, 0x3E4F59},
      {"AccentColor", &TThemePalette::AccentColor, 0xF47B02, 0xF47B02},
      {"SuccessColor", &TThemePalette::SuccessColor, 0x0CB754, 0x23A31C},
      {"DangerColor", &TThemePalette::DangerColor, 0xF21312, 0xC81A00},
      {"LinkColor", &TThemePalette::LinkColor, 0xFFFFFF, 0x4695CA},
      {"IconColor", &TThemePalette::IconColor, 0xFFFFFF, 0x4695CA},
      {"ToggleOnColor", &TThemePalette::ToggleOnColor, 0x52B3FF, 0x4695CA},
      {"ToggleOffColor", &TThemePalette::ToggleOffColor, 0x384352, 0xBDBDBD},
      {"ToggleThumbColor", &TThemePalette::ToggleThumbColor, 0xEEEEF6, 0xFFFFFF},
      {"PanelColor", &TThemePalette::PanelColor, 0x252B38, 0xF6FCFD},
      {"SectionColor", &TThemePalette::SectionColor, 0x2C3444, 0xF6FCFD},
      {"BorderColor", &TThemePalette::BorderColor, 0x444A57, 0xAAB7C7},
      {"DividerColor", &TThemePalette::DividerColor, 0x606870, 0xBAC9D3},
      {"BackgroundColor", &TThemePalette::BackgroundColor, 0x384352, 0xDFECF1},
  };
  const TThemePalette dark = GetThemePalette(true);
  const TThemePalette light = GetThemePalette(false);
  for (const PaletteRow& row : rows) {
    SCOPED_TRACE(row.name);
    // rgb() returns 0xFFRRGGBB with the alpha set to opaque, so 0xE6EEFF is compared as
    // 0xFFE6EEFF.
    EXPECT_EQ((dark.*row.entry).rgb(), 0xFF000000u | row.dark);
    EXPECT_EQ((light.*row.entry).rgb(), 0xFF000000u | row.light);
  }
}

TEST(ThemeTest, StyleIsFusionWithTheThemesWindowColours) {
  ASSERT_TRUE(ApplyVclStyle(true));
  EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), GetThemePalette(true).PanelColor);
  EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), GetThemePalette(true).TextColor);

  ASSERT_TRUE(ApplyVclStyle(false));
  EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
  // Light is expected to be Fusion's own standard palette, not one built from the light entries.
  EXPECT_EQ(QApplication::palette(), QApplication::style()->standardPalette());
}

}  // namespace
}  // namespace veq
