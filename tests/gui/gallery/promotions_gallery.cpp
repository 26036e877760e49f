// The promotion views: the banner over its picture along the bottom of a window, the popup, and
// the call-to-action button solid, frosted and hovered over a picture.

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include "gui/promotions/promo_banner.h"
#include "gui/promotions/promo_button.h"
#include "gui/promotions/promo_data.h"
#include "gui/promotions/promo_popup.h"
#include "tests/gui/gallery/gallery.h"

namespace veq::gallery {

namespace {

// A landscape of warm and cool bands with a few discs, so that crops and blurs show.
QImage Scenery(QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, size.width(), size.height());
  sky.setColorAt(0, QColor(250, 150, 60));
  sky.setColorAt(0.5, QColor(200, 60, 110));
  sky.setColorAt(1, QColor(40, 60, 160));
  // A new QImage holds undefined pixels, so the gradient has to cover the whole rectangle before
  // the half-transparent discs are blended over it.
  painter.fillRect(image.rect(), sky);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 12; ++i) {
    // Over the twelve discs green falls from 240 to 108 and blue rises from 120 to 230, so both
    // stay within 0 to 255. More discs would need smaller steps.
    painter.setBrush(QColor(255, 240 - i * 12, 120 + i * 10, 170));
    // The diameter cycles through three sizes: at height 144 they are 48, 72 and 96. The remainder
    // below keeps a disc within the height: for i = 4, d is 72 and the top is 148 % 72 = 4.
    // std::max keeps the divisor from being zero for an empty height.
    const int d = size.height() / 3 + (i % 3) * size.height() / 6;
    painter.drawEllipse(i * size.width() / 12, (i * 37) % std::max(1, size.height() - d), d, d);
  }
  return image;
}

// The pictures live for the gallery's run.
const QTemporaryDir& PictureFolder() {
  // Both statics are set up on the first call: the folder is created, then the pictures are
  // written into it once. The folder is deleted at program exit, so paths handed out earlier stay
  // good for the whole run.
  static const QTemporaryDir folder;
  [[maybe_unused]] static const bool written =
      Scenery({1440, 144}).save(folder.filePath("offer_banner.webp")) &&
      Scenery({320, 440}).save(folder.filePath("offer_mobile.webp"));
  return folder;
}

std::unique_ptr<QWidget> BannerWindow(bool dark) {
  auto window = ThemedPanel(dark, {720, 120});
  auto* banner = new TPromoBanner(window.get());
  banner->UpdatePromo(&PromotionOffer());
  return window;
}

// CreatePopup takes only the offer, so the theme argument goes unused and the two pictures can
// differ only through the application's style.
std::unique_ptr<QWidget> Popup(bool) { return TfrmPromoPopup::CreatePopup(PromotionOffer()); }

// A picture the buttons sit on.
class PictureBackdrop : public QWidget {
 public:
  explicit PictureBackdrop(QSize size) : picture_(Scenery(size)) { resize(size); }

 protected:
  // Draws the picture unscaled from the top left corner, so the widget must keep the size it was
  // made with. The "promo-buttons" entry therefore repeats the 480x80 used in PromoButtons.
  void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, picture_); }

 private:
  QImage picture_;
};

std::unique_ptr<QWidget> PromoButtons(bool) {
  auto backdrop = std::make_unique<PictureBackdrop>(QSize(480, 80));
  struct Look {
    const char* caption;
    QColor fill;
    std::uint8_t alpha;
    bool hover;
  };
  const Look looks[] = {{"Solid", QColor(0xF4, 0x7B, 0x02), 255, false},
                        {"Frosted", Qt::white, 51, false},
                        {"Hovered", Qt::white, 51, true}};
  int left = 20;
  for (const Look& look : looks) {
    auto* button = new TPromoButton(backdrop.get());
    button->SetCaption(look.caption);
    // The last argument is the fill's alpha raised by 30 and capped at 255: 51 gives 81, 225 gives
    // 255, and from 226 on the cap applies.
    button->SetStyle(look.fill, look.alpha, Qt::white, look.alpha < 226 ? look.alpha + 30 : 255);
    button->move(left, 24);
    if (look.hover) {
      // No real pointer is over the button, so the hover is brought about by an enter event.
      // sendEvent delivers it before returning and does not take ownership, which is why it can
      // live on the stack.
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QCoreApplication::sendEvent(button, &enter);
    }
    left += 150;
  }
  return backdrop;
}

}  // namespace

const TPromoData& PromotionOffer() {
  // Built once, on the first call, and the same object is returned from then on, so the address
  // given to UpdatePromo stays valid for the run. Asking PictureFolder for the paths also writes
  // the pictures before a view can load them.
  static const TPromoData offer = [] {
    TPromoData promo;
    promo.Id = "offer";
    promo.Headline = "Winter sale: 40% off";
    promo.Subtitle = "Ads, trackers and threats blocked on all your devices";
    promo.DiscountBadge = "-40%";
    promo.CtaText = "See the offer";
    promo.BannerImagePath = PictureFolder().filePath("offer_banner.webp").toStdString();
    promo.MobileImagePath = PictureFolder().filePath("offer_mobile.webp").toStdString();
    promo.Style.CtaBg = "rgba(255,255,255,0.2)";
    promo.Style.HeadlineColor = "#ffffff";
    promo.Style.SubtitleColor = "#f0e0d0";
    promo.Style.OverlayColor = "#1e0a05";
    promo.Style.OverlayAlpha = 0.35;
    return promo;
  }();
  return offer;
}

std::vector<TGalleryEntry> PromotionsGallery() {
  return {{"promo-banner", {720, 120}, BannerWindow},
          {"promo-popup", {320, 440}, Popup},
          {"promo-buttons", {480, 80}, PromoButtons}};
}

}  // namespace veq::gallery
