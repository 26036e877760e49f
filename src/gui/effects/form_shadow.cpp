#include "gui/effects/form_shadow.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace veq {

namespace {

constexpr int kMargin = 14;
constexpr double kAlpha = 80;

TFormShadow::TCompositingProbe& Probe() {
  static TFormShadow::TCompositingProbe probe;
  return probe;
}

bool Compositing() { return Probe() && Probe()(); }

// Paints the shadow bitmap; clicks and focus pass through to what lies beneath.
class TShadowWindow : public QWidget {
 public:
  TShadowWindow()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                             Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }
  QImage Bitmap;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, Bitmap);
  }
};

}  // namespace

QImage RenderShadowBitmap(int formWidth, int formHeight) {
  const int w = formWidth + 2 * kMargin;
  const int h = formHeight + 2 * kMargin;
  QImage bitmap(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
    const int dy = std::max({kMargin - y, y - (h - kMargin) + 1, 0});
    for (int x = 0; x < w; ++x) {
      const int dx = std::max({kMargin - x, x - (w - kMargin) + 1, 0});
      const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      const double fade = 1.0 - d / kMargin;
      const int alpha = d >= kMargin ? 0 : static_cast<int>(std::nearbyint(fade * fade * kAlpha));
      line[x] = qRgba(0, 0, 0, alpha);
    }
  }
  return bitmap;
}

TFormShadow* TFormShadow::CreateShadow(QWidget* form) {
  auto* shadow = new TFormShadow(form);
  shadow->UpdateShadow();
  return shadow;
}

TFormShadow::TFormShadow(QWidget* form) : QObject(form), FForm(form) {
  FForm->installEventFilter(this);
}

TFormShadow::~TFormShadow() { delete FWnd.data(); }

void TFormShadow::UpdateShadow() {
  const bool shown = FForm->isVisible() && !FForm->isMinimized() && !FForm->isMaximized() &&
                     !FForm->isFullScreen() && Compositing();
  if (!shown) {
    if (FWnd) FWnd->hide();
    return;
  }
  if (!FWnd) {
    FWnd = new TShadowWindow;
    FLastW = 0;
    FLastH = 0;
  }
  const QRect bounds = FForm->frameGeometry();
  const int w = bounds.width() + 2 * kMargin;
  const int h = bounds.height() + 2 * kMargin;
  if (w != FLastW || h != FLastH) {
    static_cast<TShadowWindow*>(FWnd.data())->Bitmap =
        RenderShadowBitmap(bounds.width(), bounds.height());
    ++FRenderCount;
    FLastW = w;
    FLastH = h;
    FWnd->update();
  }
  FWnd->setGeometry(bounds.left() - kMargin, bounds.top() - kMargin, w, h);
  if (!FWnd->isVisible()) {
    FWnd->show();
    FForm->raise();
  }
}

bool TFormShadow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FForm) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowStateChange:
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
        UpdateShadow();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

TFormShadow::TCompositingProbe TFormShadow::SetCompositingProbe(TCompositingProbe probe) {
  TCompositingProbe previous = std::move(Probe());
  Probe() = std::move(probe);
  return previous;
}

}  // namespace veq
