#pragma once
// The rounded call-to-action button of the promotion banner and popup: solid in the offer's
// colour, or frosted glass (what its parent paints under it, blurred) under a translucent fill
// and a faint outline. The hover lightens either form.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QPainter;

namespace veq {

class TPromoButton : public QWidget {
 public:
  // 130 x 32, radius 6, white fill at alpha 80 with border alpha 110, white text, frosted.
  explicit TPromoButton(QWidget* parent = nullptr);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString& caption);
  int Radius() const { return FRadius; }
  void SetRadius(int radius);
  std::uint8_t FillAlpha() const { return FFillAlpha; }
  std::uint8_t BorderAlpha() const { return FBorderAlpha; }
  QColor FillColor() const { return FFillColor; }
  QColor TextColor() const { return FTextColor; }
  bool SolidFill() const { return FSolidFill; }
  bool Hover() const { return FHover; }
  // The button is solid exactly when fillAlpha is 255.
  void SetStyle(const QColor& fillColor, std::uint8_t fillAlpha, const QColor& textColor,
                std::uint8_t borderAlpha);

  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // What is painted under the button, read from the painter's canvas.
  QImage Backdrop(const QPainter& painter) const;

  QString FCaption;
  bool FHover = false;
  int FRadius = 6;
  std::uint8_t FFillAlpha = 80;
  std::uint8_t FBorderAlpha = 110;
  QColor FFillColor = Qt::white;
  QColor FTextColor = Qt::white;
  bool FSolidFill = false;
};

}  // namespace veq
