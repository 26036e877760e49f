#include "gui/promotions/promo_banner.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "gui/promotions/promo_button.h"
#include "gui/promotions/promo_data.h"
#include "gui/promotions/promo_view.h"

namespace veq {
namespace {

constexpr int kBannerHeight = 72;
constexpr std::uint8_t kBannerOverlayAlpha = 140;

}  // namespace

TPromoBanner::TPromoBanner(QWidget* parent)
    : QWidget(parent),
      FLblHeadline(new TPromoLabel(this, Qt::white, 12, true)),
      FLblSubtitle(new TPromoLabel(this, QColor(0xE6, 0xE6, 0xE6), 9, false)),
      FLblBadge(new TPromoLabel(this, Qt::white, 11, true)),
      FBtnCta(new TPromoButton(this)),
      FBtnClose(new TPromoLabel(this, QColor(0xAA, 0xAA, 0xAA), 11, false)),
      FOverlayColor(kPromoOverlayColor) {
  hide();
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(width(), kBannerHeight);
  for (TPromoLabel* label : {FLblHeadline, FLblSubtitle, FLblBadge}) {
    label->setCursor(Qt::PointingHandCursor);
    label->OnClick = [this] { CtaClicked(); };
  }
  FBtnCta->resize(130, 32);
  FBtnCta->SetRadius(6);
  FBtnCta->OnClick = [this] { CtaClicked(); };
  FBtnClose->setCursor(Qt::PointingHandCursor);
  FBtnClose->SetCaption("\u00D7");
  FBtnClose->OnClick = [this] {
    if (FPromo && OnCloseClick) OnCloseClick(*this, FPromo->Id);
  };
  if (parent != nullptr) {
    parent->installEventFilter(this);
    FollowParent();
  }
}

TPromoBanner::~TPromoBanner() = default;

void TPromoBanner::UpdatePromo(const TPromoData* promo) {
  if (promo == nullptr) return ClearPromo();
  FPromo = *promo;
  FOverlayColor = QColor(kPromoOverlayColor);
  FOverlayAlpha = kBannerOverlayAlpha;
  FBgBitmap = LoadPromoPicture(promo->BannerImagePath);
  FLblHeadline->SetCaption(promo->Headline);
  FLblSubtitle->SetCaption(promo->Subtitle);
  FLblBadge->SetCaption(promo->DiscountBadge);
  FBtnCta->SetCaption(QString::fromStdString(promo->CtaText));
  TPromoColorTargets targets;
  targets.Headline = FLblHeadline;
  targets.Subtitle = FLblSubtitle;
  targets.Badge = FLblBadge;
  targets.Button = FBtnCta;
  targets.OverlayColor = &FOverlayColor;
  targets.OverlayAlpha = &FOverlayAlpha;
  ApplyPromoColors(promo->Style, targets);
  show();
  LayoutControls();
  update();
}

void TPromoBanner::ClearPromo() {
  FPromo.reset();
  FBgBitmap = QImage();
  hide();
}

void TPromoBanner::LayoutControls() {
  if (!FPromo) return;
  const int w = width();
  const int h = height();
  FBtnClose->move(w - FBtnClose->width() - 8, 4);
  const int headlineTop = (h - (2 + FLblHeadline->height() + FLblSubtitle->height())) / 2;
  FLblHeadline->move(40, headlineTop);
  FLblSubtitle->move(40, headlineTop + FLblHeadline->height() + 2);
  FBtnCta->setGeometry(FBtnClose->x() - 130 - 20, (h - 32) / 2, 130, 32);
  FLblBadge->move(FBtnCta->x() - FLblBadge->width() - 16, (h - FLblBadge->height()) / 2);
}

void TPromoBanner::FollowParent() {
  const QWidget* parent = parentWidget();
  setGeometry(0, parent->height() - kBannerHeight, parent->width(), kBannerHeight);
}

void TPromoBanner::CtaClicked() const {
  if (OnCtaClick) OnCtaClick();
}

void TPromoBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintPromoPicture(painter, rect(), FBgBitmap, FOverlayColor, FOverlayAlpha);
}

void TPromoBanner::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls();
}

void TPromoBanner::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) CtaClicked();
}

bool TPromoBanner::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) FollowParent();
  return QWidget::eventFilter(watched, event);
}

}  // namespace veq
