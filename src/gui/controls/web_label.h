#pragma once
// A label that opens its web address when clicked, turning HoverColor (and, with
// HoverUnderline, underlined) under the mouse. The settings menus underline their selected
// entry with SelectWebLabel.

#include <QColor>
#include <QLabel>
#include <functional>
#include <string>

class QPoint;

namespace veq {

class TVeqWebLabel : public QLabel {
 public:
  explicit TVeqWebLabel(QWidget* parent = nullptr);

  const std::string& URL() const { return FURL; }
  void SetURL(const std::string& url) { FURL = url; }
  // An invalid colour stands for the system's highlight colour.
  QColor HoverColor() const { return FHoverColor; }
  void SetHoverColor(const QColor& color) { FHoverColor = color; }
  bool HoverUnderline() const { return FHoverUnderline; }
  void SetHoverUnderline(bool underline) { FHoverUnderline = underline; }

  // Raised before the address opens.
  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void SetUnderline(bool underline);

  std::string FURL;
  QColor FHoverColor;
  QColor FNormalColor;
  bool FHovering = false;
  bool FHoverUnderline = false;
};

// Underlines `label` and no other web label among `frame`'s direct children.
void SelectWebLabel(QWidget* frame, TVeqWebLabel* label);

}  // namespace veq
