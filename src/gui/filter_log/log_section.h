#pragma once
// One panel of the filter log's details pane: a 28 px header with its title and a chevron that
// folds the body away, over the body. Colours by the theme palette: header BackgroundColor, text
// and chevron TextColor, the chevron under the mouse AccentColor, body SectionColor.

#include <QWidget>

class QVBoxLayout;

namespace veq {

struct TThemePalette;

class TLogSection : public QWidget {
 public:
  static constexpr int kHeaderHeight = 28;

  TLogSection(const QString& title, const TThemePalette& palette, QWidget* parent = nullptr);

  QWidget* Body() const { return FBody; }
  // The body's height, as the pane sizes it; the section takes it plus the header.
  void SetBodyHeight(int height);
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool expanded);
  QString Title() const { return FTitle; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QRect ChevronRect() const;
  void UpdateHeight();

  QString FTitle;
  QColor FHeaderColor;
  QColor FTextColor;
  QColor FHotColor;
  QWidget* FBody;
  int FBodyHeight = 0;
  bool FExpanded = true;
  bool FHot = false;
};

}  // namespace veq
