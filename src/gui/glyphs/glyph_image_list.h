#pragma once
// An image list whose images are glyphs of a font, drawn at run time: each line of Glyphs is
// "code[,colour[,badge code,badge colour]]", the badge a smaller glyph in the bottom-right
// corner. Codes are "U+F00C", "0xF00C", "$F00C" or the character itself; colours as
// ColorFromText reads them, an empty or unknown one taking GlyphColor. The images are drawn at
// the owner's device pixel ratio and redrawn when it changes, when the colour or font changes
// and when the lines change.

#include <QColor>
#include <QString>
#include <QStringList>

#include "gui/controls/image_list.h"

class QWidget;

namespace veq {

class TVeqGlyphImageList : public TImageList {
 public:
  // `owner` (may be null) is the widget whose screen changes are followed.
  TVeqGlyphImageList(int width, int height, QWidget* owner = nullptr);

  // Empty: "Segoe UI".
  QString GlyphFontName() const { return FGlyphFontName; }
  void SetGlyphFontName(const QString& name);
  // An invalid colour stands for the system's window text colour.
  QColor GlyphColor() const { return FGlyphColor; }
  void SetColor(const QColor& color);
  QStringList Glyphs() const { return FGlyphs; }
  void SetGlyphs(const QStringList& glyphs);
  qreal PixelRatio() const { return FPixelRatio; }
  // Redraws every glyph at the new ratio.
  void SetPixelRatio(qreal ratio);

  void Rebuild();
  // Appends a 32-bit image as it is.
  void AddAsIcon(const QImage& image);

  // The code a glyph field names; 0 for an empty or bad one.
  static unsigned ParseCode(const QString& field);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString FGlyphFontName;
  QColor FGlyphColor;
  QStringList FGlyphs;
  bool FUpdating = false;
  qreal FPixelRatio = 1.0;
  QWidget* FOwner;
};

}  // namespace veq
