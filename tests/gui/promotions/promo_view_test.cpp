// What the banner and the popup share: the cover crop, the overlay alpha, pictures read by their
// content and the offer's colours on a view's parts.

#include "gui/promotions/promo_view.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "gui/promotions/promo_button.h"
#include "gui/promotions/promo_data.h"
#include "tests/gui/promotions/promo_fixture.h"
#include "tests/support/file_io.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

TEST(PromoViewTest, TheCoverCropIsCentredAndRoundsHalvesToEven) {
  struct Row {
    const char* name;
    QSize area;
    QSize picture;
    QRect source;
  };
  const Row rows[] = {
      {"twice as wide", {800, 72}, {1600, 72}, {400, 0, 800, 72}},
      {"twice as wide, larger", {800, 72}, {3200, 144}, {800, 0, 1600, 144}},
      {"twice as high", {300, 300}, {100, 200}, {0, 50, 100, 100}},
      {"same proportions", {400, 100}, {200, 50}, {0, 0, 200, 50}},
      {"2.5 rounds down to even", {8, 5}, {4, 4}, {0, 1, 4, 2}},
      {"3.5 rounds up to even", {8, 7}, {4, 4}, {0, 0, 4, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CoverSourceRect(row.area, row.picture), row.source);
  }
}

TEST(PromoViewTest, TheOverlayAlphaIsClampedAndRoundedHalfToEven) {
  const std::pair<double, int> rows[] = {{0, 0},   {-0.5, 0}, {0.3, 76},  {0.5, 128},
                                         {1, 255}, {7, 255},  {0.7, 178}, {0.502, 128}};
  for (const auto& [alpha, expected] : rows) {
    SCOPED_TRACE(alpha);
    EXPECT_EQ(PromoOverlayAlpha(alpha), expected);
  }
}

TEST(PromoViewTest, PicturesAreReadByTheirContent) {
  const test::TempDir dir;
  test::WriteFile(dir.Path() + "webp.webp", test::PictureBytes(30, 20, Qt::red));
  test::WriteFile(dir.Path() + "png.webp", test::PictureBytes(30, 20, Qt::red, "PNG"));
  test::WriteFile(dir.Path() + "broken.webp", "RIFF....WEBPVP8 not really");
  EXPECT_EQ(LoadPromoPicture(dir.Path() + "webp.webp").size(), QSize(30, 20));
  EXPECT_EQ(LoadPromoPicture(dir.Path() + "webp.webp").format(), QImage::Format_ARGB32);
  EXPECT_EQ(LoadPromoPicture(dir.Path() + "png.webp").size(), QSize(30, 20));
  EXPECT_TRUE(LoadPromoPicture(dir.Path() + "broken.webp").isNull());
  EXPECT_TRUE(LoadPromoPicture(dir.Path() + "missing.webp").isNull());
  EXPECT_TRUE(LoadPromoPicture("").isNull());
}

TEST(PromoViewTest, WithoutAPictureTheAreaTakesTheOverlayColour) {
  QImage image(20, 10, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  PaintPromoPicture(painter, image.rect(), QImage(), QColor(kPromoOverlayColor), 140);
  painter.end();
  EXPECT_EQ(image.pixel(5, 5), qRgba(0x1E, 0x0A, 0x05, 255));
}

TPromoStyle Style(const char* ctaBg, const char* ctaText, double overlayAlpha) {
  TPromoStyle style;
  style.CtaBg = ctaBg;
  style.CtaText = ctaText;
  style.OverlayAlpha = overlayAlpha;
  return style;
}

// A view's parts as the banner and the popup have them.
struct View {
  QWidget widget;
  TPromoLabel headline{&widget, Qt::white, 12, true};
  TPromoLabel subtitle{&widget, QColor(0xE6, 0xE6, 0xE6), 9, false};
  TPromoLabel badge{&widget, Qt::white, 11, true};
  TPromoLabel brand{&widget, Qt::white, 9, false};
  TPromoButton button{&widget};
  QColor overlay{kPromoOverlayColor};
  std::uint8_t overlayAlpha = 140;

  void Apply(const TPromoStyle& style) {
    TPromoColorTargets targets;
    targets.Headline = &headline;
    targets.Subtitle = &subtitle;
    targets.Badge = &badge;
    targets.Brand = &brand;
    targets.Button = &button;
    targets.OverlayColor = &overlay;
    targets.OverlayAlpha = &overlayAlpha;
    ApplyPromoColors(style, targets);
  }
};

TEST(PromoViewTest, TheOffersColoursGoToTheViewsParts) {
  struct Row {
    const char* name;
    TPromoStyle style;
    bool solid;
    int fillAlpha;
    int borderAlpha;
    QColor fill;
    QColor text;
    int overlayAlpha;
  };
  const Row rows[] = {
      {"six-digit call to action", Style("#102030", "", 0), true, 255, 255,
       QColor(0x10, 0x20, 0x30), Qt::white, 0},
      {"translucent call to action", Style("rgba(0,0,0,0.2)", "#abc", 0.5), false, 51, 81,
       Qt::black, QColor(0xAA, 0xBB, 0xCC), 128},
      {"nearly opaque", Style("rgba(1,2,3,0.9)", "", 0), false, 230, 255, QColor(1, 2, 3),
       Qt::white, 0},
      {"unreadable keeps the default", Style("blue", "", 2), false, 80, 110, Qt::white, Qt::white,
       255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    View view;
    view.Apply(row.style);
    EXPECT_EQ(view.button.SolidFill(), row.solid);
    EXPECT_EQ(view.button.FillAlpha(), row.fillAlpha);
    EXPECT_EQ(view.button.BorderAlpha(), row.borderAlpha);
    EXPECT_EQ(view.button.FillColor(), row.fill);
    EXPECT_EQ(view.button.TextColor(), row.text);
    EXPECT_EQ(view.overlayAlpha, row.overlayAlpha);
    EXPECT_EQ(view.overlay, QColor(kPromoOverlayColor));
  }
}

TEST(PromoViewTest, ColoursThatDoNotParseLeaveTheParts) {
  TPromoStyle style;
  style.BadgeText = "nope";
  style.HeadlineColor = "#f00";
  style.SubtitleColor = "RGB(1,2,3)";
  style.OverlayColor = "rgb(1,2,3)";
  View view;
  view.Apply(style);
  EXPECT_EQ(view.headline.Color(), QColor(255, 0, 0));
  EXPECT_EQ(view.brand.Color(), QColor(255, 0, 0));
  EXPECT_EQ(view.subtitle.Color(), QColor(0xE6, 0xE6, 0xE6));
  EXPECT_EQ(view.badge.Color(), QColor(Qt::white));
  EXPECT_EQ(view.overlay, QColor(1, 2, 3));
}

}  // namespace
}  // namespace veq
