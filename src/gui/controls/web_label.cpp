#include "gui/controls/web_label.h"

#include <QEnterEvent>
#include <QMouseEvent>

#include "rules/url/url_utils.h"

namespace veq {

TVeqWebLabel::TVeqWebLabel(QWidget* parent) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }

void TVeqWebLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  if (OnClick) OnClick();
  if (!FURL.empty()) TURLUtils::OpenUrl(FURL);
}

void TVeqWebLabel::enterEvent(QEnterEvent*) {
  if (!isEnabled() || FHovering) return;
  FHovering = true;
  QPalette p = palette();
  FNormalColor = p.color(QPalette::WindowText);
  p.setColor(QPalette::WindowText,
             FHoverColor.isValid() ? FHoverColor : p.color(QPalette::Highlight));
  setPalette(p);
  if (FHoverUnderline) SetUnderline(true);
}

void TVeqWebLabel::leaveEvent(QEvent*) {
  if (!FHovering) return;
  FHovering = false;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, FNormalColor);
  setPalette(p);
  if (FHoverUnderline) SetUnderline(false);
}

void TVeqWebLabel::SetUnderline(bool underline) {
  QFont f = font();
  f.setUnderline(underline);
  setFont(f);
}

void SelectWebLabel(QWidget* frame, TVeqWebLabel* label) {
  // dynamic_cast, not findChildren: without a meta-object of its own a web label would match
  // every QLabel.
  for (QObject* child : frame->children()) {
    auto* each = dynamic_cast<TVeqWebLabel*>(child);
    if (each == nullptr) continue;
    QFont f = each->font();
    f.setUnderline(false);
    each->setFont(f);
  }
  QFont f = label->font();
  f.setUnderline(true);
  label->setFont(f);
}

}  // namespace veq
