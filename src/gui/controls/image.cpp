#include "gui/controls/image.h"

#include <QMouseEvent>
#include <QPainter>

namespace veq {

namespace {

QImage WithoutColour(const QImage& image, QRgb key) {
  QImage result = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < result.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < result.width(); ++x) {
      if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
  }
  return result;
}

}  // namespace

TVeqImage::TVeqImage(QWidget* parent) : QWidget(parent) {}

TVeqImage::~TVeqImage() {
  if (FImages) FImages->UnRegisterChanges(this);
}

void TVeqImage::SetImages(TImageList* images) {
  if (images == FImages) return;
  if (FImages) FImages->UnRegisterChanges(this);
  FImages = images;
  if (FImages) FImages->RegisterChanges(this, [this] { update(); });
  update();
}

void TVeqImage::SetImageIndex(int index) {
  if (index == FImageIndex) return;
  FImageIndex = index;
  update();
}

void TVeqImage::SetCenter(bool center) {
  if (center == FCenter) return;
  FCenter = center;
  update();
}

void TVeqImage::SetPicture(const QImage& picture) {
  FPicture = picture;
  update();
}

void TVeqImage::SetStretch(bool stretch) {
  if (stretch == FStretch) return;
  FStretch = stretch;
  update();
}

void TVeqImage::SetProportional(bool proportional) {
  if (proportional == FProportional) return;
  FProportional = proportional;
  update();
}

void TVeqImage::SetTransparent(bool transparent) {
  if (transparent == FTransparent) return;
  FTransparent = transparent;
  update();
}

QRect TVeqImage::DestRect() const {
  const int pw = FPicture.width();
  const int ph = FPicture.height();
  const int cw = width();
  const int ch = height();
  int w = pw;
  int h = ph;
  if (FStretch || (FProportional && (pw > cw || ph > ch))) {
    if (FProportional && pw > 0 && ph > 0) {
      const double q = static_cast<double>(pw) / ph;
      if (ph < pw) {
        w = cw;
        h = static_cast<int>(cw / q);
        if (h > ch) {
          h = ch;
          w = static_cast<int>(q * ch);
        }
      } else {
        h = ch;
        w = static_cast<int>(q * ch);
        if (w > cw) {
          w = cw;
          h = static_cast<int>(cw / q);
        }
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  QRect rect(0, 0, w, h);
  if (FCenter) rect.translate((cw - w) / 2, (ch - h) / 2);
  return rect;
}

void TVeqImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (FImages && FImageIndex >= 0 && FImageIndex < FImages->Count()) {
    const int x = FCenter ? (width() - FImages->Width()) / 2 : 0;
    const int y = FCenter ? (height() - FImages->Height()) / 2 : 0;
    FImages->Draw(painter, x, y, FImageIndex);
    return;
  }
  if (FPicture.isNull()) return;
  const QRect rect = DestRect();
  const QImage picture =
      FTransparent ? WithoutColour(FPicture, FPicture.pixel(0, FPicture.height() - 1)) : FPicture;
  if (rect.size() == FPicture.size()) {
    painter.drawImage(rect.topLeft(), picture);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect, picture);
}

void TVeqImage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
    OnClick();
}

}  // namespace veq
