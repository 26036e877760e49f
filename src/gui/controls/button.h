#pragma once
// The rounded, owner-drawn button: filled in Color (HoverColor under the mouse), or in outline
// mode a frame and caption in Color over a faint fill while hovered.

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

namespace veq {

class TVeqButton : public QWidget {
 public:
  explicit TVeqButton(QWidget* parent = nullptr);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString& caption);
  QColor Color() const { return FColor; }
  void SetColor(const QColor& color);
  QColor HoverColor() const { return FHoverColor; }
  void SetHoverColor(const QColor& color);
  float Radius() const { return FRadius; }
  void SetRadius(float radius);
  bool Outline() const { return FOutline; }
  void SetOutline(bool outline);
  // The caption's colour in filled mode (white at creation).
  QColor FontColor() const;
  void SetFontColor(const QColor& color);

  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString FCaption;
  QColor FColor{0xF4, 0x7B, 0x02};
  QColor FHoverColor{0xFD, 0x95, 0x2C};
  bool FHover = false;
  float FRadius = 4.0f;
  bool FOutline = false;
};

}  // namespace veq
