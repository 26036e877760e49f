/*
 * Draws glyph lines through TVeqGlyphImageList and checks the images by size, by equality or by
 * the colours found in them. A line holds a glyph code and then, separated by commas, an optional
 * colour, badge glyph and badge colour. The fonts are registered once for the whole suite, and the
 * tests that draw icons depend on that registration because they ask for FontAwesome by name.
 */
#include "gui/glyphs/glyph_image_list.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <memory>

#include "gui/glyphs/program_fonts.h"
#include "gui/theme/theme.h"

namespace veq {
namespace {

class GlyphImageListTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fonts_ = new TProgramFonts; }
  static void TearDownTestSuite() {
    delete fonts_;
    fonts_ = nullptr;
  }

  // One image per line, 24 x 24, FontAwesome in blue.
  static std::vector<QImage> Draw(const QStringList& glyphs) {
    TVeqGlyphImageList list(24, 24);
    list.SetGlyphFontName("FontAwesome");
    list.SetColor(Qt::blue);
    list.SetGlyphs(glyphs);
    std::vector<QImage> images;
    for (int i = 0; i < list.Count(); ++i) images.push_back(list.Image(i));
    return images;
  }

  static TProgramFonts* fonts_;
};

TProgramFonts* GlyphImageListTest::fonts_ = nullptr;

// Looks for one fully opaque pixel of exactly this colour. Partly transparent edge pixels are
// skipped, so a blended shade cannot count as a match.
bool HasColour(const QImage& image, QColor color) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() == 255 && pixel.rgb() == color.rgb()) return true;
    }
  return false;
}

TEST_F(GlyphImageListTest, IconFontIsRegistered) {
  ASSERT_TRUE(fonts_->IconFontLoaded());
  EXPECT_TRUE(QFontDatabase::families().contains("FontAwesome"));
}

TEST_F(GlyphImageListTest, CodeForms) {
  struct Row {
    const char* field;
    unsigned code;
  };
  // A prefix counts only in its exact letter case; otherwise the first character is itself the
  // code, so "u+F00C" gives 'u' and "0XF00C" gives '0'. "U+" without digits falls back to 'U',
  // while "$" with none or with bad ones gives 0.
  const Row rows[] = {
      {"$F00C", 0xF00C}, {"U+F00C", 0xF00C}, {"0xF00C", 0xF00C}, {" $F00C\t", 0xF00C},
      {"u+F00C", 'u'},   {"0XF00C", '0'},    {"A", 'A'},         {"", 0},
      {"$", 0},          {"$zz", 0},         {"U+", 'U'},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(TVeqGlyphImageList::ParseCode(row.field), row.code);
  }
}

TEST_F(GlyphImageListTest, PrefixesDrawTheSameGlyphAndLowerCaseUTheLetter) {
  // The last line is a different icon, so the equal images above it cannot all be equal merely
  // because nothing was drawn.
  const auto images = Draw({"$F00C", "U+F00C", "0xF00C", "u+F00C", "u", "$F00D"});
  ASSERT_EQ(images.size(), 6u);
  EXPECT_EQ(images[0].size(), QSize(24, 24));
  EXPECT_TRUE(HasColour(images[0], Qt::blue));
  EXPECT_EQ(images[1], images[0]);
  EXPECT_EQ(images[2], images[0]);
  EXPECT_EQ(images[3], images[4]);
  EXPECT_NE(images[3], images[0]);
  EXPECT_NE(images[5], images[0]);
}

TEST_F(GlyphImageListTest, ColourFieldsAndBadges) {
  const auto images = Draw({"$F00C", "$F00C,clRed", "$F00C,", "$F00C,nonsense", "$F00C,clRed,$F00D",
                            "$F00C,clRed,$F00D,$0000A500"});
  ASSERT_EQ(images.size(), 6u);
  EXPECT_TRUE(HasColour(images[1], Qt::red));
  EXPECT_FALSE(HasColour(images[1], Qt::blue));
  // Empty and unknown colours take the list's colour.
  EXPECT_EQ(images[2], images[0]);
  EXPECT_EQ(images[3], images[0]);
  // Three fields: no badge.
  EXPECT_EQ(images[4], images[1]);
  // Four: a green badge in the bottom-right corner only.
  EXPECT_TRUE(HasColour(images[5], QColor(0, 0xA5, 0)));
  // The badge side is 70 percent of 24, rounded: (1680 + 50) / 100 = 17. Pixels with x or y below
  // 24 - 17 = 7 lie outside the badge and must match the image without one.
  const int s = (24 * 70 + 50) / 100;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      if (x < 24 - s || y < 24 - s) {
        ASSERT_EQ(images[5].pixel(x, y), images[1].pixel(x, y));
      }
    }
  }
}

TEST_F(GlyphImageListTest, EmptyFontNameDrawsWithTheUiFont) {
  TVeqGlyphImageList unnamed(24, 24);
  unnamed.SetColor(Qt::blue);
  unnamed.SetGlyphs({"A"});
  TVeqGlyphImageList named(24, 24);
  named.SetColor(Qt::blue);
  // The images are equal only if an empty font name resolves to this family.
  named.SetGlyphFontName("DejaVu Sans");
  named.SetGlyphs({"A"});
  ASSERT_EQ(unnamed.Count(), 1);
  EXPECT_EQ(unnamed.Image(0), named.Image(0));
}

TEST_F(GlyphImageListTest, OnlyARealChangeRebuilds) {
  TVeqGlyphImageList list(16, 16);
  list.SetGlyphs({"$F085"});
  int changes = 0;
  // The callback refers to changes, which is destroyed before list, so it is unregistered at the
  // end under the same key.
  list.RegisterChanges(this, [&] { ++changes; });
  list.SetColor(list.GlyphColor());
  list.SetGlyphFontName(list.GlyphFontName());
  EXPECT_EQ(changes, 0);
  list.SetColor(Qt::green);
  EXPECT_GT(changes, 0);
  changes = 0;
  list.SetColor(Qt::green);
  EXPECT_EQ(changes, 0);
  list.UnRegisterChanges(this);
}

TEST_F(GlyphImageListTest, DoubledRatioDoublesTheImages) {
  TVeqGlyphImageList list(16, 16);
  list.SetGlyphFontName("FontAwesome");
  list.SetGlyphs({"$F085", "$F015"});
  // Set after the glyphs, so images for the old ratio must be replaced. The logical width stays 16
  // while each image gets 16 * 2 = 32 pixels a side.
  list.SetPixelRatio(2.0);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Width(), 16);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(list.Image(i).size(), QSize(32, 32));
    EXPECT_EQ(list.Image(i).devicePixelRatio(), 2.0);
  }
}

TEST_F(GlyphImageListTest, ThemeGivesTheIconColour) {
  TVeqGlyphImageList list(24, 24);
  list.SetGlyphFontName("FontAwesome");
  list.SetGlyphs({"$F0C8"});  // a filled square
  // Both themes go to the same list, so the second pass starts from images drawn for the first.
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark);
    ApplyImageListTheme(dark, list);
    EXPECT_EQ(list.GlyphColor(), GetThemePalette(dark).IconColor);
    EXPECT_TRUE(HasColour(list.Image(0), GetThemePalette(dark).IconColor));
  }
}

}  // namespace
}  // namespace veq
