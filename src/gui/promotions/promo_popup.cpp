/*
 * Builds the popup from child widgets laid over a paint box, which draws the picture, overlay and
 * icon through PaintBackground. The constructor creates the children, fills in the offer's texts
 * and colours, and then calls LayoutControls, which also runs on each resize. Clicks on labels,
 * button or bare window, and the Escape key, all end in Finish, which reports one action and
 * closes the window.
 */
#include "gui/promotions/promo_popup.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <filesystem>

#include "gui/promotions/promo_button.h"
#include "gui/promotions/promo_data.h"
#include "gui/promotions/promo_view.h"

namespace veq {
namespace {

constexpr int kPopupWidth = 320;
constexpr int kPopupHeight = 440;
constexpr int kScreenMargin = 10;

// The popup's background: paints through its owner and passes clicks on as the owner's own.
class TPaintBox : public QWidget {
 public:
  TPaintBox(QWidget* parent, std::function<void(QPainter&)> paint)
      : QWidget(parent), FPaint(std::move(paint)) {
    // Mouse events pass through to the popup beneath, whose mouseReleaseEvent treats them as a
    // click on the offer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    FPaint(painter);
  }

 private:
  std::function<void(QPainter&)> FPaint;
};

// The banner path is returned without a check of its own, so it may name a file that is not there.
std::string PopupPicturePath(const TPromoData& promo) {
  std::error_code ignored;
  return std::filesystem::exists(promo.MobileImagePath, ignored) ? promo.MobileImagePath
                                                                 : promo.BannerImagePath;
}

}  // namespace

// The constructor is private, so std::make_unique cannot call it. The caller owns the window.
std::unique_ptr<TfrmPromoPopup> TfrmPromoPopup::CreatePopup(const TPromoData& promo) {
  return std::unique_ptr<TfrmPromoPopup>(new TfrmPromoPopup(promo));
}

// Siblings stack in order of creation, so the paint box must remain the first child; created
// later, it would cover the labels and the button.
TfrmPromoPopup::TfrmPromoPopup(const TPromoData& promo)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FPaintBox(new TPaintBox(this, [this](QPainter& painter) { PaintBackground(painter); })),
      FLblBadge(new TPromoLabel(this, Qt::white, 14, true)),
      FLblHeadline(new TPromoLabel(this, Qt::white, 12, true)),
      FBtnCta(new TPromoButton(this)),
      FLblSubtitle(new TPromoLabel(this, QColor(0xB0, 0xB0, 0xB0), 8, false)),
      FBtnClose(new TPromoLabel(this, QColor(0xCC, 0xCC, 0xCC), 9, false)),
      FLblBrand(new TPromoLabel(this, Qt::white, 9, false)),
      FOverlayColor(kPromoOverlayColor) {
  setFocusPolicy(Qt::StrongFocus);
  resize(kPopupWidth, kPopupHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Needs the size set just above. In an available area of 1920 x 1040 at 0, 0 the window lands
    // at x = 1920 - 320 - 10 = 1590 and y = 1040 - 440 - 10 = 590.
    move(area.x() + area.width() - width() - kScreenMargin,
         area.y() + area.height() - height() - kScreenMargin);
  }
  QPalette windowPalette = palette();
  windowPalette.setColor(QPalette::Window, FOverlayColor);
  setPalette(windowPalette);
  setAutoFillBackground(true);

  FPaintBox->setGeometry(rect());
  for (TPromoLabel* label : {FLblHeadline, FLblSubtitle}) {
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  }
  for (TPromoLabel* label : {FLblBadge, FLblHeadline, FLblSubtitle, FLblBrand}) {
    label->OnClick = [this] { Finish(TPromoPopupAction::ppaClick); };
  }
  QFont brandFont("Segoe UI Semibold");
  brandFont.setPointSize(9);
  brandFont.setWeight(QFont::DemiBold);
  FLblBrand->setFont(brandFont);
  FLblBrand->SetCaption("Tessaline");
  FBtnClose->setCursor(Qt::PointingHandCursor);
  FBtnClose->SetCaption("\u00D7");
  FBtnClose->OnClick = [this] { Finish(TPromoPopupAction::ppaDismiss); };
  FBtnCta->SetRadius(6);
  FBtnCta->OnClick = [this] { Finish(TPromoPopupAction::ppaClick); };

  FBgBitmap = LoadPromoPicture(PopupPicturePath(promo));
  FLblBadge->SetCaption(promo.DiscountBadge);
  FLblHeadline->SetCaption(promo.Headline);
  FBtnCta->SetCaption(QString::fromStdString(promo.CtaText));
  FLblSubtitle->SetCaption(promo.Subtitle);
  // The overlay fields are passed by address so that the offer's style can replace their defaults.
  // The palette is a copy of the colour and therefore has to be set again after the call.
  TPromoColorTargets targets;
  targets.Headline = FLblHeadline;
  targets.Subtitle = FLblSubtitle;
  targets.Badge = FLblBadge;
  targets.Brand = FLblBrand;
  targets.Button = FBtnCta;
  targets.OverlayColor = &FOverlayColor;
  targets.OverlayAlpha = &FOverlayAlpha;
  ApplyPromoColors(promo.Style, targets);
  windowPalette.setColor(QPalette::Window, FOverlayColor);
  setPalette(windowPalette);
  // Qt holds back the resize event of a hidden widget until it is shown, so the children are
  // placed here once, after their captions are known.
  LayoutControls();
}

TfrmPromoPopup::~TfrmPromoPopup() = default;

// Works from top to bottom, each position using the one above, so the order matters. At 320 x 440,
// free is (440 - 148) / 2 = 146 and 40 percent of the height is 176, so the headline starts at
// 176. The subtitle follows at 210, the button at 254 and the badge at 304.
void TfrmPromoPopup::LayoutControls() {
  const int w = width();
  const int h = height();
  FPaintBox->setGeometry(rect());
  FBtnClose->move(w - FBtnClose->width() - 8, 6);
  FLblBrand->move(6 + 10 + FLogoSize, 10 + (FLogoSize - FLblBrand->height()) / 2);
  FLblHeadline->resize(w - 2 * 20, 30);
  FLblSubtitle->resize(w - 2 * 20, 32);
  const int free =
      (h - 4 - FLblHeadline->height() - FLblSubtitle->height() - 12 - 40 - 10 - 20) / 2;
  FLblHeadline->move(20, std::max(h * 40 / 100, free));
  FLblSubtitle->move(20, FLblHeadline->y() + FLblHeadline->height() + 4);
  FBtnCta->setGeometry((w - 260) / 2, FLblSubtitle->y() + FLblSubtitle->height() + 12, 260, 40);
  FLblBadge->move((w - FLblBadge->width()) / 2, FBtnCta->y() + FBtnCta->height() + 10);
}

// Runs during the paint box's paint event. The box covers the popup's whole rect, so the popup's
// coordinates fit the painter. The icon comes second, or the picture would hide it.
void TfrmPromoPopup::PaintBackground(QPainter& painter) const {
  PaintPromoPicture(painter, rect(), FBgBitmap, FOverlayColor, FOverlayAlpha);
  const QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) icon.paint(&painter, QRect(10, 10, FLogoSize, FLogoSize));
}

void TfrmPromoPopup::Finish(TPromoPopupAction action) {
  if (FFinished) return;
  // Set before the handler runs, so a further click or Escape raised from within it does nothing.
  // The handler must not delete the popup, because close() is still called on it afterwards.
  FFinished = true;
  if (OnAction) OnAction(*this, action);
  close();
}

void TfrmPromoPopup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Finish(TPromoPopupAction::ppaDismiss);
    return;
  }
  QWidget::keyPressEvent(event);
}

void TfrmPromoPopup::mouseReleaseEvent(QMouseEvent* event) {
  // Releases of other buttons are swallowed without an action.
  if (event->button() == Qt::LeftButton) Finish(TPromoPopupAction::ppaClick);
}

void TfrmPromoPopup::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls();
}

}  // namespace veq
