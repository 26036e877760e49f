#pragma once
// The animated pill-shaped on/off switch. It raises OnClick itself whenever its state changes,
// by the mouse or by code; the thumb slides over five 15 ms steps once the switch has been
// painted, and jumps before that.

#include <QColor>
#include <QWidget>
#include <functional>

class QTimer;

namespace veq {

class TVeqToggle : public QWidget {
 public:
  explicit TVeqToggle(QWidget* parent = nullptr);

  bool SliderOn() const { return FOn; }
  void SetSliderOn(bool value);
  // As SetSliderOn, without OnClick.
  void SetSliderWithoutClick(bool checked);

  QColor OnColor() const { return FOnColor; }
  void SetOnColor(const QColor& color);
  QColor OffColor() const { return FOffColor; }
  void SetOffColor(const QColor& color);
  QColor ThumbColor() const { return FThumbColor; }
  void SetThumbColor(const QColor& color);

  // The thumb's position, 0.0 off to 1.0 on.
  float Progress() const { return FProgress; }
  bool Animating() const;
  // One step of the animation; the 15 ms timer calls it.
  void AnimationTick();

  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool FOn = false;
  QColor FOnColor{0xF4, 0x7B, 0x02};
  QColor FOffColor{0xA0, 0xA0, 0xA0};
  QColor FThumbColor{0xFF, 0xFF, 0xFF};
  float FProgress = 0.0f;
  QTimer* FAnimTimer;
  bool FClicksDisabled = false;
  bool FHover = false;
  bool FPainted = false;
};

}  // namespace veq
