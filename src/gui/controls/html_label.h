#pragma once
// The text label with a little HTML: coloured runs, line breaks and links (html_text.h), word
// wrap, horizontal alignment and vertical layout. A click on a link raises OnLinkClick and,
// unless the handler sets `handled`, opens the link in the user's browser. Links can be hit only
// once they have been painted.

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "gui/controls/html_text.h"

namespace veq {

class TVeqHtmlLabel : public QWidget {
 public:
  using TVeqLinkClickEvent =
      std::function<void(TVeqHtmlLabel& sender, const std::string& url, bool& handled)>;

  explicit TVeqHtmlLabel(QWidget* parent = nullptr);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString& caption);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool wordWrap);
  THtmlAlignment Alignment() const { return FAlignment; }
  void SetAlignment(THtmlAlignment alignment);
  THtmlLayout Layout() const { return FLayout; }
  void SetLayout(THtmlLayout layout);
  // Invalid colours stand for the system's link and highlight colours.
  QColor LinkColor() const { return FLinkColor; }
  void SetLinkColor(const QColor& color);
  QColor HoverColor() const { return FHoverColor; }
  void SetHoverColor(const QColor& color);
  // The colour of text outside coloured runs.
  QColor FontColor() const;
  void SetFontColor(const QColor& color);

  const THtmlText& Parsed();
  // The link under `point` as last painted; -1 for none.
  int LinkAt(QPoint point) const { return HtmlLinkAt(FPlacement, point); }
  int HoverLink() const { return FHoverLink; }

  TVeqLinkClickEvent OnLinkClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString FCaption;
  THtmlText FText;
  THtmlPlacement FPlacement;
  bool FParsed = false;
  bool FWordWrap = true;
  THtmlAlignment FAlignment = THtmlAlignment::Left;
  THtmlLayout FLayout = THtmlLayout::Top;
  QColor FLinkColor;
  QColor FHoverColor;
  int FHoverLink = -1;
};

}  // namespace veq
