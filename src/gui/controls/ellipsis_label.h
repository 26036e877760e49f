#pragma once
// A one-line label that ends its text with an ellipsis when it is wider than the label.

#include <QLabel>

namespace veq {

class TEllipsisLabel : public QLabel {
 public:
  explicit TEllipsisLabel(QWidget* parent = nullptr);
  // The whole text; text() holds what is shown.
  QString FullText() const { return FFullText; }
  void SetFullText(const QString& text);
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  QString FFullText;
};

}  // namespace veq
