#pragma once
// The offer's popup: a small frameless window that stays on top in the bottom-right corner of the
// screen's available area, with the offer's (mobile) picture under the overlay, the program's
// icon and name, headline, subtitle, call-to-action button, badge and a close text. A click
// anywhere raises ppaClick; the close text or Escape raises ppaDismiss; either then closes the
// window. Shown without blocking by its caller, which frees it once closed.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

namespace veq {

class TPromoButton;
class TPromoLabel;
struct TPromoData;

enum class TPromoPopupAction { ppaClick, ppaDismiss };

class TfrmPromoPopup : public QWidget {
 public:
  using TPromoPopupEvent = std::function<void(TfrmPromoPopup& sender, TPromoPopupAction action)>;

  // Builds and lays out the popup for the offer; the window has no owner window.
  static std::unique_ptr<TfrmPromoPopup> CreatePopup(const TPromoData& promo);
  ~TfrmPromoPopup() override;

  const QImage& Picture() const { return FBgBitmap; }
  QColor OverlayColor() const { return FOverlayColor; }
  std::uint8_t OverlayAlpha() const { return FOverlayAlpha; }
  int LogoSize() const { return FLogoSize; }
  QWidget* PaintBox() const { return FPaintBox; }
  TPromoLabel* Badge() const { return FLblBadge; }
  TPromoLabel* Headline() const { return FLblHeadline; }
  TPromoLabel* Subtitle() const { return FLblSubtitle; }
  TPromoLabel* CloseText() const { return FBtnClose; }
  TPromoLabel* Brand() const { return FLblBrand; }
  TPromoButton* Button() const { return FBtnCta; }

  TPromoPopupEvent OnAction;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  explicit TfrmPromoPopup(const TPromoData& promo);
  void LayoutControls();
  void PaintBackground(QPainter& painter) const;
  // Raises the action once and closes the window.
  void Finish(TPromoPopupAction action);

  QImage FBgBitmap;
  QWidget* FPaintBox;
  TPromoLabel* FLblBadge;
  TPromoLabel* FLblHeadline;
  TPromoButton* FBtnCta;
  TPromoLabel* FLblSubtitle;
  TPromoLabel* FBtnClose;
  TPromoLabel* FLblBrand;
  int FLogoSize = 20;
  QColor FOverlayColor;
  std::uint8_t FOverlayAlpha = 180;
  bool FFinished = false;
};

}  // namespace veq
