#pragma once
// The offer's strip at the bottom of the main window: the banner picture cropped to fill it under
// the overlay colour, headline and subtitle on the left, the call-to-action button and discount
// badge on the right and a close text in the top-right corner. It only raises events; the main
// window decides what they do.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gui/promotions/promo_data.h"

namespace veq {

class TPromoButton;
class TPromoLabel;

class TPromoBanner : public QWidget {
 public:
  using TPromoBannerCloseEvent =
      std::function<void(TPromoBanner& sender, const std::string& promoId)>;

  // Hidden, 72 pixels high, kept along the bottom edge of `parent` across its full width.
  explicit TPromoBanner(QWidget* parent = nullptr);
  ~TPromoBanner() override;

  // Shows a copy of the offer (the client replaces its own when a fetch answers); null clears.
  void UpdatePromo(const TPromoData* promo);
  // Forgets the offer and its picture and hides the banner.
  void ClearPromo();

  const TPromoData* Promo() const { return FPromo ? &*FPromo : nullptr; }
  const QImage& Picture() const { return FBgBitmap; }
  QColor OverlayColor() const { return FOverlayColor; }
  std::uint8_t OverlayAlpha() const { return FOverlayAlpha; }
  TPromoLabel* Headline() const { return FLblHeadline; }
  TPromoLabel* Subtitle() const { return FLblSubtitle; }
  TPromoLabel* Badge() const { return FLblBadge; }
  TPromoLabel* CloseText() const { return FBtnClose; }
  TPromoButton* Button() const { return FBtnCta; }

  // The banner, its labels and its button.
  std::function<void()> OnCtaClick;
  // The close text, with the shown offer's id; nothing without an offer.
  TPromoBannerCloseEvent OnCloseClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayoutControls();
  void FollowParent();
  void CtaClicked() const;

  std::optional<TPromoData> FPromo;
  QImage FBgBitmap;
  TPromoLabel* FLblHeadline;
  TPromoLabel* FLblSubtitle;
  TPromoLabel* FLblBadge;
  TPromoButton* FBtnCta;
  TPromoLabel* FBtnClose;
  QColor FOverlayColor;
  std::uint8_t FOverlayAlpha = 140;
};

}  // namespace veq
