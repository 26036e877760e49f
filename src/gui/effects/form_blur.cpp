#include "gui/effects/form_blur.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "gui/controls/image.h"
#include "gui/effects/stack_blur.h"

namespace veq {

namespace {

constexpr int kFormBlurRadius = 10;

// Covers its parent's client area and keeps covering it when the parent is resized.
class TBlurOverlay : public QWidget {
 public:
  TBlurOverlay(QWidget* form, const QImage& blurred) : QWidget(form) {
    setGeometry(form->rect());
    auto* picture = new TVeqImage(this);
    picture->SetStretch(true);
    picture->SetCenter(false);
    picture->SetPicture(blurred);
    picture->setGeometry(rect());
    form->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      for (QObject* child : children()) {
        if (auto* widget = dynamic_cast<QWidget*>(child)) widget->setGeometry(rect());
      }
    }
    return QWidget::eventFilter(watched, event);
  }
};

QPointer<QWidget>& Overlay() {
  static QPointer<QWidget> overlay;
  return overlay;
}

}  // namespace

void BlurForm(QWidget* form) {
  RemoveFormBlur();
  if (form == nullptr || !form->isVisible() || form->width() <= 0 || form->height() <= 0) return;
  QImage snapshot = form->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  StackBlur(snapshot, kFormBlurRadius);
  auto* overlay = new TBlurOverlay(form, snapshot);
  overlay->show();
  overlay->raise();
  Overlay() = overlay;
}

void RemoveFormBlur() {
  delete Overlay().data();
  Overlay() = nullptr;
}

QWidget* FormBlurOverlay() { return Overlay().data(); }

}  // namespace veq
