#pragma once
// What the promotion banner and popup share: their clickable labels, the offer's picture read by
// its content, the picture cropped to cover an area under the overlay, and the offer's colours
// laid onto a view's parts.

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <string>

class QPainter;

namespace veq {

class TPromoButton;
struct TPromoStyle;

// The overlay's colour before an offer sets its own.
inline constexpr QRgb kPromoOverlayColor = 0x1E0A05;

// A transparent label in "Segoe UI" at `pointSize`, sized to its text, that raises OnClick on a
// left click.
class TPromoLabel : public QLabel {
 public:
  TPromoLabel(QWidget* parent, const QColor& color, int pointSize, bool bold);
  void SetColor(const QColor& color);
  QColor Color() const;
  // Sets the text and, unless the label has a fixed size, fits the label to it.
  void SetCaption(const std::string& text);

  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// The picture in the file, decoded by its content, as a 32-bit image; null when the file is
// missing, cannot be decoded or has no area.
QImage LoadPromoPicture(const std::string& path);
// The part of a `picture`-sized picture that, stretched over `area`, covers it with the
// proportions kept: centred, its size rounded half to even.
QRect CoverSourceRect(QSize area, QSize picture);
// The picture cropped to cover `area`, then the overlay at `overlayAlpha` (none at 0); without a
// picture the area takes the overlay colour.
void PaintPromoPicture(QPainter& painter, const QRect& area, const QImage& picture,
                       const QColor& overlayColor, std::uint8_t overlayAlpha);
// Round(clamp(alpha, 0, 1) * 255) with halves to even.
std::uint8_t PromoOverlayAlpha(double alpha);

// The parts of a view the offer's colours go to; `brand` may be null.
struct TPromoColorTargets {
  TPromoLabel* Headline = nullptr;
  TPromoLabel* Subtitle = nullptr;
  TPromoLabel* Badge = nullptr;
  TPromoLabel* Brand = nullptr;
  TPromoButton* Button = nullptr;
  QColor* OverlayColor = nullptr;
  std::uint8_t* OverlayAlpha = nullptr;
};
// Colours that do not parse leave the part as it was; a call-to-action colour that parses restyles
// the button (solid at alpha 255, else frosted with a border 30 stronger).
void ApplyPromoColors(const TPromoStyle& style, const TPromoColorTargets& targets);

}  // namespace veq
