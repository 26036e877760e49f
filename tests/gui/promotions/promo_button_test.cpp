// The call-to-action button: its style and defaults, and what it paints, solid or frosted over
// its parent, hovered or not.

#include "gui/promotions/promo_button.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QWidget>

namespace veq {
namespace {

// A parent of one colour, or with a red left half, that the button sits in.
class Backdrop : public QWidget {
 public:
  explicit Backdrop(bool split) : split_(split) { resize(200, 100); }
  // Shown with its children, as a window.
  void Show() {
    show();
    QCoreApplication::processEvents();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 200, 0));
    if (split_) painter.fillRect(0, 0, 100, 100, QColor(200, 0, 0));
  }

 private:
  bool split_;
};

void HoverButton(TPromoButton& button, bool on) {
  if (on) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
  }
}

// The parent with its children, as the screen shows it.
QImage Shot(QWidget& parent) { return parent.grab().toImage(); }

// The same drawn straight onto an image.
QImage Rendered(QWidget& parent) {
  QImage image(parent.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  parent.render(&image);
  return image;
}

int Mix(int under, int over, int alpha) { return (under * (255 - alpha) + over * alpha) / 255; }

TEST(PromoButtonTest, ANewButtonIsFrostedWhite) {
  TPromoButton button;
  EXPECT_EQ(button.size(), QSize(130, 32));
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(button.Radius(), 6);
  EXPECT_EQ(button.FillAlpha(), 80);
  EXPECT_EQ(button.BorderAlpha(), 110);
  EXPECT_EQ(button.FillColor(), QColor(Qt::white));
  EXPECT_EQ(button.TextColor(), QColor(Qt::white));
  EXPECT_FALSE(button.SolidFill());
  button.SetStyle(Qt::red, 255, Qt::black, 255);
  EXPECT_TRUE(button.SolidFill());
  button.SetStyle(Qt::red, 254, Qt::black, 255);
  EXPECT_FALSE(button.SolidFill());
}

TEST(PromoButtonTest, TheFillAndItsHoverOverTheParent) {
  struct Row {
    const char* name;
    int fillAlpha;
    bool hover;
    int alpha;  // what lies over the parent's green
  };
  const Row rows[] = {
      {"solid", 255, false, 255},
      {"solid, hovered", 255, true, 225},
      {"frosted", 80, false, 80},
      {"frosted, hovered", 80, true, 110},
      {"frosted near the top, hovered", 240, true, 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Backdrop parent(false);
    auto* button = new TPromoButton(&parent);
    button->move(30, 20);
    button->SetStyle(QColor(0, 0, 250), static_cast<std::uint8_t>(row.fillAlpha), Qt::white, 255);
    parent.Show();
    HoverButton(*button, row.hover);
    EXPECT_EQ(button->Hover(), row.hover);
    const QImage image = Shot(parent);
    // A point of the body away from the caption.
    const QColor pixel = image.pixelColor(30 + 6, 20 + 16);
    EXPECT_NEAR(pixel.green(), Mix(200, 0, row.alpha), 2);
    EXPECT_NEAR(pixel.blue(), Mix(0, 250, row.alpha), 2);
    // Outside the button the parent shows.
    EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 200, 0));
  }
}

TEST(PromoButtonTest, TheFrostedFillBlursWhatLiesUnderItOnly) {
  Backdrop parent(true);
  auto* button = new TPromoButton(&parent);
  button->setGeometry(60, 30, 80, 40);
  button->SetStyle(Qt::white, 0, Qt::white, 0);
  parent.Show();
  const QImage first = Shot(parent);
  // Across the edge of the red half the colours run into each other.
  const QColor atEdge = first.pixelColor(100, 40);
  EXPECT_GT(atEdge.red(), 40);
  EXPECT_GT(atEdge.green(), 40);
  // Far from the edge inside the button the backdrop is unchanged.
  EXPECT_NEAR(first.pixelColor(64, 50).red(), 200, 3);
  // The button is never painted into its own backdrop: painting again changes nothing.
  EXPECT_EQ(Shot(parent), first);
  // Drawn onto an image the button reads the same backdrop.
  EXPECT_EQ(Rendered(parent).convertToFormat(first.format()), first);
}

TEST(PromoButtonTest, ASolidButtonHasNoOutline) {
  Backdrop parent(false);
  auto* button = new TPromoButton(&parent);
  button->move(30, 20);
  button->SetStyle(QColor(0x10, 0x20, 0x30), 255, Qt::white, 255);
  parent.Show();
  const QImage solid = Shot(parent);
  button->SetStyle(QColor(0x10, 0x20, 0x30), 254, Qt::white, 255);
  const QImage frosted = Shot(parent);
  // The middle of the top edge: fill only, or fill and an opaque outline.
  const QColor solidEdge = solid.pixelColor(30 + 65, 20);
  const QColor frostedEdge = frosted.pixelColor(30 + 65, 20);
  EXPECT_GT(solidEdge.green(), frostedEdge.green() + 40);
}

}  // namespace
}  // namespace veq
