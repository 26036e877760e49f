/*
 * Checks which wheel turns move a TScrollBox and how far, through ScrollBoxMouseWheel directly and
 * through a QWheelEvent sent to the viewport. The fixture shows a 100 x 100 box over content 2000
 * high and records the viewport's screen origin and size, from which the rows derive their screen
 * positions.
 */
#include "gui/controls/scroll_box.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QWheelEvent>

namespace veq {
namespace {

class ScrollBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.setFrameShape(QFrame::NoFrame);
    box_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->resize(100, 2000);
    box_.setWidget(content);
    box_.resize(100, 100);
    box_.show();
    // Starting at 500 leaves room both ways, so no expected value is cut off at an end of the
    // range.
    box_.verticalScrollBar()->setValue(500);
    origin_ = box_.viewport()->mapToGlobal(QPoint(0, 0));
    client_ = box_.viewport()->size();
  }

  TScrollBox box_;
  QPoint origin_;
  QSize client_;
};

TEST_F(ScrollBoxTest, WheelOverTheClientAreaMovesByTheRawDelta) {
  struct Row {
    const char* name;
    QPoint offset;
    int delta;
    bool handled;
    int value;
  };
  // The new value is 500 minus the delta: 120 gives 380 and 30 gives 470. The client height itself
  // still counts as inside, one pixel more does not.
  const Row rows[] = {
      {"middle, up", {20, 50}, 120, true, 380},
      {"middle, down", {20, 50}, -120, true, 620},
      {"top-left edge", {0, 0}, 30, true, 470},
      {"bottom edge", {20, client_.height()}, 120, true, 380},
      {"below", {20, client_.height() + 1}, 120, false, 500},
      {"right of it", {client_.width() + 1, 50}, 120, false, 500},
      {"above", {20, -1}, 120, false, 500},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    box_.verticalScrollBar()->setValue(500);
    bool handled = false;
    ScrollBoxMouseWheel(&box_, row.delta, origin_ + row.offset, handled);
    EXPECT_EQ(handled, row.handled);
    EXPECT_EQ(box_.verticalScrollBar()->value(), row.value);
  }
}

TEST_F(ScrollBoxTest, WheelEventsTakeTheRule) {
  const QPointF local(20, 50);
  QWheelEvent wheel(local, QPointF(origin_) + local, QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(box_.viewport(), &wheel);
  EXPECT_EQ(box_.verticalScrollBar()->value(), 380);
}

}  // namespace
}  // namespace veq
