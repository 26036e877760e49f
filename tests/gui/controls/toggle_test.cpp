/*
 * Drives a TVeqToggle through its setters, sent mouse and enter events, and off-screen rendering,
 * then checks its state, its OnClick calls and the pixels it paints. Rendering also matters for
 * the slide: a toggle that was never painted jumps to its end position, and one painted before
 * moves there by AnimationTick calls. The colour tests therefore set the value before the first
 * render, so that the thumb already rests at its end.
 */
#include "gui/controls/toggle.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QTest>

#include "gui/controls/color_blend.h"
#include "gui/theme/theme.h"
#include "tests/gui/controls/render.h"

namespace veq {
namespace {

const QColor kGrey(0x80, 0x80, 0x80);

// Left end of the track, and the thumb's middle when off (the right end when on).
constexpr QPoint kLeft(10, 10);
// The mirror of kLeft in a toggle 57 wide: columns run from 0 to 56, and 56 - 10 = 46.
constexpr QPoint kRight(46, 10);

void HoverToggle(QWidget& widget) {
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&widget, &enter);
}

TEST(ToggleTest, OnClickRisesOnlyForAChangeMadeWithClicks) {
  struct Row {
    const char* name;
    bool initial;
    bool value;
    bool enabled;
    bool withoutClick;
    int clicks;
  };
  // The initial value is written without a click and before OnClick is set, so the count holds the
  // second write only. A disabled toggle still raises OnClick when code changes its value.
  const Row rows[] = {
      {"same value", false, false, true, false, 0},
      {"same value on", true, true, true, false, 0},
      {"other value", false, true, true, false, 1},
      {"other value off", true, false, true, false, 1},
      {"disabled", false, true, false, false, 1},
      {"without click", false, true, true, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TVeqToggle toggle;
    toggle.SetSliderWithoutClick(row.initial);
    toggle.setEnabled(row.enabled);
    int clicks = 0;
    toggle.OnClick = [&] { ++clicks; };
    if (row.withoutClick) {
      toggle.SetSliderWithoutClick(row.value);
    } else {
      toggle.SetSliderOn(row.value);
    }
    EXPECT_EQ(toggle.SliderOn(), row.value);
    EXPECT_EQ(clicks, row.clicks);
  }
}

// SetSliderWithoutClick silences its own write only; the next change through SetSliderOn counts
// again.
TEST(ToggleTest, ClicksComeBackAfterAWriteWithoutClick) {
  TVeqToggle toggle;
  int clicks = 0;
  toggle.OnClick = [&] { ++clicks; };
  toggle.SetSliderWithoutClick(true);
  toggle.SetSliderOn(false);
  EXPECT_EQ(clicks, 1);
}

TEST(ToggleTest, UnpaintedToggleJumpsAndPaintedOneSlidesInFiveTicks) {
  TVeqToggle toggle;
  EXPECT_EQ(toggle.size(), QSize(57, 21));
  toggle.SetSliderOn(true);
  EXPECT_EQ(toggle.Progress(), 1.0f);
  EXPECT_FALSE(toggle.Animating());

  // This first paint is what makes the writes below slide instead of jump.
  test::RenderWidget(toggle);
  for (bool target : {false, true}) {
    SCOPED_TRACE(target);
    toggle.SetSliderOn(target);
    EXPECT_TRUE(toggle.Animating());
    // Four ticks stay strictly between the ends and the fifth lands exactly on 0 or 1, which is
    // why the comparison after the loop can be exact.
    for (int tick = 1; tick <= 4; ++tick) {
      toggle.AnimationTick();
      EXPECT_TRUE(toggle.Animating()) << tick;
      EXPECT_GT(toggle.Progress(), 0.0f);
      EXPECT_LT(toggle.Progress(), 1.0f);
    }
    toggle.AnimationTick();
    EXPECT_FALSE(toggle.Animating());
    EXPECT_EQ(toggle.Progress(), target ? 1.0f : 0.0f);
  }
}

TEST(ToggleTest, OnlyALeftReleaseInsideFlipsIt) {
  struct Row {
    const char* name;
    Qt::MouseButton button;
    QPoint at;
    bool flips;
  };
  // The toggle measures 57 x 21, so x = 70 and y = 30 lie outside it. Only a release is sent, with
  // no press before it.
  const Row rows[] = {
      {"left inside", Qt::LeftButton, QPoint(20, 10), true},
      {"left outside", Qt::LeftButton, QPoint(70, 10), false},
      {"left below", Qt::LeftButton, QPoint(20, 30), false},
      {"right inside", Qt::RightButton, QPoint(20, 10), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TVeqToggle toggle;
    int clicks = 0;
    toggle.OnClick = [&] { ++clicks; };
    QTest::mouseRelease(&toggle, row.button, {}, row.at);
    EXPECT_EQ(toggle.SliderOn(), row.flips);
    EXPECT_EQ(clicks, row.flips ? 1 : 0);
  }
}

// Seven pixels in either direction are too few, whatever the other side measures; 8 x 8 is the
// smallest size tried that paints.
TEST(ToggleTest, TooSmallPaintsNothing) {
  TVeqToggle toggle;
  toggle.resize(57, 7);
  EXPECT_TRUE(test::IsBlank(test::RenderWidget(toggle)));
  toggle.resize(7, 21);
  EXPECT_TRUE(test::IsBlank(test::RenderWidget(toggle)));
  toggle.resize(8, 8);
  EXPECT_FALSE(test::IsBlank(test::RenderWidget(toggle)));
}

TEST(ToggleTest, TrackAndThumbTakeTheThemesBlends) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const TThemePalette palette = GetThemePalette(dark);
    struct Row {
      const char* name;
      bool on;
      bool enabled;
      bool hovered;
      QColor track;
      QColor thumb;
    };
    // The disabled row is switched on, yet its track is blended from ToggleOffColor: being
    // disabled outranks the on colour. Hovering changes the track and leaves the thumb alone.
    const Row rows[] = {
        {"off", false, true, false, palette.ToggleOffColor, palette.ToggleThumbColor},
        {"on", true, true, false, palette.ToggleOnColor, palette.ToggleThumbColor},
        {"on hovered", true, true, true, BlendColors(palette.ToggleOnColor, Qt::white, 0.12),
         palette.ToggleThumbColor},
        {"disabled", true, false, false, BlendColors(palette.ToggleOffColor, kGrey, 0.5),
         BlendColors(palette.ToggleThumbColor, kGrey, 0.35)},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      TVeqToggle toggle;
      ApplyToggleTheme(toggle, dark);
      toggle.SetSliderOn(row.on);
      toggle.setEnabled(row.enabled);
      if (row.hovered) HoverToggle(toggle);
      const QImage image = test::RenderWidget(toggle);
      // The track is sampled at the end the thumb has left, since the thumb covers the other one.
      const QPoint track = row.on ? kLeft : kRight;
      const QPoint thumb = row.on ? kRight : kLeft;
      EXPECT_EQ(QColor(image.pixel(track)), row.track);
      EXPECT_EQ(QColor(image.pixel(thumb)), row.thumb);
    }
  }
}

TEST(ToggleTest, NewDarkToggleShowsTheDarkOnColour) {
  TVeqToggle toggle;
  EXPECT_EQ(toggle.OnColor(), QColor(0xF4, 0x7B, 0x02));
  ApplyToggleTheme(toggle, true);
  toggle.SetSliderOn(true);
  EXPECT_EQ(QColor(test::RenderWidget(toggle).pixel(kLeft)), QColor(0x52, 0xB3, 0xFF));
}

}  // namespace
}  // namespace veq
