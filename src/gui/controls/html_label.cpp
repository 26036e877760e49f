/*
 * Draws a caption with simple markup and makes its links clickable. The caption is parsed once and
 * kept until it changes, while each paint places the words anew for the current size, font and
 * alignment and stores the result in FPlacement. Mouse events look up the link under the pointer:
 * moving updates the hover colour and cursor, releasing opens the link.
 */
#include "gui/controls/html_label.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "rules/url/url_utils.h"

namespace veq {

TVeqHtmlLabel::TVeqHtmlLabel(QWidget* parent) : QWidget(parent) {
  resize(160, 16);
  // Without tracking, move events arrive only while a button is held, and links would not react to
  // hovering.
  setMouseTracking(true);
}

void TVeqHtmlLabel::SetCaption(const QString& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  // Only the caption affects parsing; wrapping, alignment, layout and colours matter at paint
  // time, so their setters just repaint.
  FParsed = false;
  update();
}

void TVeqHtmlLabel::SetWordWrap(bool wordWrap) {
  if (wordWrap == FWordWrap) return;
  FWordWrap = wordWrap;
  update();
}

void TVeqHtmlLabel::SetAlignment(THtmlAlignment alignment) {
  if (alignment == FAlignment) return;
  FAlignment = alignment;
  update();
}

void TVeqHtmlLabel::SetLayout(THtmlLayout layout) {
  if (layout == FLayout) return;
  FLayout = layout;
  update();
}

void TVeqHtmlLabel::SetLinkColor(const QColor& color) {
  if (color == FLinkColor) return;
  FLinkColor = color;
  update();
}

void TVeqHtmlLabel::SetHoverColor(const QColor& color) {
  if (color == FHoverColor) return;
  FHoverColor = color;
  update();
}

QColor TVeqHtmlLabel::FontColor() const { return palette().color(QPalette::WindowText); }

void TVeqHtmlLabel::SetFontColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, color);
  setPalette(p);
  update();
}

const THtmlText& TVeqHtmlLabel::Parsed() {
  if (!FParsed) {
    FText = ParseHtmlText(FCaption);
    FParsed = true;
  }
  return FText;
}

void TVeqHtmlLabel::paintEvent(QPaintEvent*) {
  const THtmlText& text = Parsed();
  const QFontMetrics fm(font());
  THtmlMetrics metrics;
  metrics.TextWidth = [&fm](const QString& s) { return fm.horizontalAdvance(s); };
  metrics.LineHeight = fm.height();  // the cell height of "Ag", as of any text
  metrics.SpaceWidth = fm.horizontalAdvance(' ');
  FPlacement = PlaceHtmlText(text, metrics, size(), FWordWrap, FAlignment, FLayout);

  // A colour that was never set is invalid and falls back to the palette, so the label follows the
  // theme.
  const QColor link = FLinkColor.isValid() ? FLinkColor : palette().color(QPalette::Link);
  const QColor hover = FHoverColor.isValid() ? FHoverColor : palette().color(QPalette::Highlight);
  QFont underlined = font();
  underlined.setUnderline(true);
  QPainter painter(this);
  for (const THtmlPlacedWord& word : FPlacement.Words) {
    const THtmlAtom& atom = text.Atoms[word.Atom];
    QColor color = atom.Color.isValid() ? atom.Color : FontColor();
    // The test for a link comes first because FHoverLink is -1 when nothing is hovered, which
    // plain text must not match.
    if (atom.LinkIndex >= 0) {
      // The hover colour wins over the word's own colour, which in turn wins over the general link
      // colour.
      color = atom.LinkIndex == FHoverLink ? hover : atom.Color.isValid() ? atom.Color : link;
    }
    painter.setFont(atom.LinkIndex >= 0 ? underlined : font());
    painter.setPen(color);
    // drawText takes the baseline, while the placement gives the top of the line: Y 10 with an
    // ascent of 12 draws at 22.
    painter.drawText(word.X, word.Y + fm.ascent(), word.Text);
  }
}

void TVeqHtmlLabel::mouseMoveEvent(QMouseEvent* event) {
  const int link = LinkAt(event->position().toPoint());
  setCursor(link >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Repaints only when the pointer reaches another link, not on each move.
  if (link != FHoverLink) {
    FHoverLink = link;
    update();
  }
}

void TVeqHtmlLabel::leaveEvent(QEvent*) {
  if (FHoverLink == -1) return;
  FHoverLink = -1;
  update();
}

void TVeqHtmlLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int link = LinkAt(event->position().toPoint());
  if (link < 0 || link >= static_cast<int>(FText.Links.size())) return;
  // The address is copied before the handler runs, so it stays valid even if the handler changes
  // the caption.
  const std::string url = FText.Links[link].toStdString();
  bool handled = false;
  // A handler that sets handled to true keeps the link from being opened; without a handler, any
  // link with an address is opened.
  if (OnLinkClick) OnLinkClick(*this, url, handled);
  if (!url.empty() && !handled) TURLUtils::OpenUrl(url);
}

void TVeqHtmlLabel::changeEvent(QEvent* event) {
  // Word widths depend on the font, and the repaint measures and places them again.
  if (event->type() == QEvent::FontChange) update();
  QWidget::changeEvent(event);
}

}  // namespace veq
