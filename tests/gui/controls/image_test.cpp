#include "gui/controls/image.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/gui/controls/render.h"

namespace veq {
namespace {

QImage Solid(int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

TEST(ImageTest, PicturePlacement) {
  struct Row {
    const char* name;
    QSize picture;
    bool stretch;
    bool proportional;
    bool center;
    QRect expected;
  };
  const Row rows[] = {
      {"own size centred", {50, 20}, false, false, true, {25, 40, 50, 20}},
      {"own size at the corner", {50, 20}, false, false, false, {0, 0, 50, 20}},
      {"stretched", {50, 20}, true, false, true, {0, 0, 100, 100}},
      {"stretched in proportion", {50, 20}, true, true, true, {0, 30, 100, 40}},
      {"small in proportion keeps its size", {50, 20}, false, true, true, {25, 40, 50, 20}},
      {"wide shrunk in proportion", {200, 100}, false, true, true, {0, 25, 100, 50}},
      {"tall shrunk in proportion", {100, 200}, false, true, true, {25, 0, 50, 100}},
      {"wide shrunk at the corner", {200, 100}, false, true, false, {0, 0, 100, 50}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TVeqImage image;
    image.resize(100, 100);
    image.SetPicture(Solid(row.picture.width(), row.picture.height(), Qt::red));
    image.SetStretch(row.stretch);
    image.SetProportional(row.proportional);
    image.SetCenter(row.center);
    EXPECT_EQ(test::PaintedBounds(test::RenderWidget(image)), row.expected);
  }
}

TEST(ImageTest, ImageOfTheListOrElseThePicture) {
  TImageList list(10, 10);
  list.Add(Solid(10, 10, Qt::blue));
  TVeqImage image;
  image.resize(30, 30);
  image.SetPicture(Solid(30, 30, Qt::red));
  image.SetImages(&list);
  struct Row {
    int index;
    QColor middle;
    QColor corner;
  };
  const Row rows[] = {
      {0, Qt::blue, Qt::transparent},
      {1, Qt::red, Qt::red},  // equal to the count
      {-1, Qt::red, Qt::red},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    image.SetImageIndex(row.index);
    const QImage shown = test::RenderWidget(image);
    EXPECT_EQ(shown.pixelColor(15, 15), row.middle);
    EXPECT_EQ(shown.pixelColor(0, 0).rgba(), row.corner.rgba());
  }
}

TEST(ImageTest, FreeingTheListClearsImagesAndChangesRepaint) {
  auto list = std::make_unique<TImageList>(10, 10);
  TVeqImage image;
  image.SetImages(list.get());
  image.SetImageIndex(0);
  list->Add(Solid(10, 10, Qt::blue));
  EXPECT_EQ(image.Images(), list.get());
  list.reset();
  EXPECT_EQ(image.Images(), nullptr);
  image.resize(10, 10);
  EXPECT_TRUE(test::IsBlank(test::RenderWidget(image)));
}

TEST(ImageTest, TransparentLeavesOutTheBottomLeftColour) {
  QImage picture = Solid(10, 10, Qt::green);
  picture.setPixelColor(0, 9, Qt::white);
  picture.setPixelColor(5, 5, Qt::white);
  TVeqImage image;
  image.resize(10, 10);
  image.SetPicture(picture);
  image.SetTransparent(true);
  const QImage shown = test::RenderWidget(image);
  EXPECT_EQ(qAlpha(shown.pixel(5, 5)), 0);
  EXPECT_EQ(qAlpha(shown.pixel(0, 9)), 0);
  EXPECT_EQ(shown.pixelColor(1, 1), QColor(Qt::green));
}

}  // namespace
}  // namespace veq
