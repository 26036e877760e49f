/*
 * Turns the lines of a glyph list into images of a font's characters. Rebuild does the drawing: it
 * empties the list, splits each line at its commas, paints the main glyph, lays a badge over it
 * when there are four fields, and appends the result, so an image's index is that of its line. The
 * setters store a new value and then call Rebuild, and the event filter on the owner widget
 * reaches it through SetPixelRatio.
 */
#include "gui/glyphs/glyph_image_list.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <cmath>

#include "gui/glyphs/color_text.h"

namespace veq {

namespace {

// n * num / den rounded to the nearest integer, for non-negative values.
int MulDiv(int n, int num, int den) { return (n * num + den / 2) / den; }

QString TrimControls(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 32) ++begin;
  while (end > begin && text[end - 1].unicode() <= 32) --end;
  return text.mid(begin, end - begin);
}

// White on black: the green value of a pixel is the glyph's coverage there.
QImage Coverage(unsigned code, const QString& fontName, int width, int height) {
  QImage scratch(width, height, QImage::Format_RGB32);
  scratch.fill(Qt::black);
  QFont font(fontName);
  // The size follows the height alone, and is at least 1 because QFont refuses a pixel size of 0.
  font.setPixelSize(std::max(1, height));
  QPainter painter(&scratch);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, width, height),
                   Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip,
                   QString(QChar(static_cast<char16_t>(code))));
  return scratch;
}

QImage DrawGlyph(unsigned code, const QColor& color, const QString& fontName, int width,
                 int height) {
  const QImage scratch = Coverage(code, fontName, width, height);
  QImage target(width, height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int a = qGreen(in[x]);
      // The target format is premultiplied, so each channel is scaled by the coverage: red 244 at
      // coverage 128 is stored as 122, with alpha 128.
      out[x] = qRgba(MulDiv(color.red(), a, 255), MulDiv(color.green(), a, 255),
                     MulDiv(color.blue(), a, 255), a);
    }
  }
  return target;
}

// The badge is a square of 70 percent of the image's height: for 134 pixels, (134 * 70 + 50) / 100
// = 94. In an image narrower than that square, left is negative, and the checks on tx skip the
// columns that fall outside.
void DrawBadge(QImage& target, unsigned code, const QColor& color, const QString& fontName) {
  const int s = MulDiv(target.height(), 70, 100);
  if (s <= 0) return;
  const QImage scratch = Coverage(code, fontName, s, s);
  const int left = target.width() - s;
  const int top = target.height() - s;
  for (int y = 0; y < s; ++y) {
    const int ty = top + y;
    if (ty < 0 || ty >= target.height()) continue;
    const auto* in = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(target.scanLine(ty));
    for (int x = 0; x < s; ++x) {
      const int a = qGreen(in[x]);
      const int tx = left + x;
      if (a == 0 || tx < 0 || tx >= target.width()) continue;
      const QRgb t = out[tx];
      // Source-over on premultiplied values: the badge's plain colour is scaled by a, the pixel
      // below, already premultiplied, by 255 - a. The two parts add up to at most 255.
      auto over = [&](int badge, int under) {
        return MulDiv(badge, a, 255) + MulDiv(under, 255 - a, 255);
      };
      out[tx] = qRgba(over(color.red(), qRed(t)), over(color.green(), qGreen(t)),
                      over(color.blue(), qBlue(t)), a + MulDiv(qAlpha(t), 255 - a, 255));
    }
  }
}

}  // namespace

TVeqGlyphImageList::TVeqGlyphImageList(int width, int height, QWidget* owner)
    : TImageList(width, height, owner), FOwner(owner) {
  if (FOwner != nullptr) {
    // Set directly, without Rebuild, as there are no lines to draw yet.
    FPixelRatio = FOwner->devicePixelRatioF();
    FOwner->installEventFilter(this);
  }
}

void TVeqGlyphImageList::SetGlyphFontName(const QString& name) {
  if (name == FGlyphFontName) return;
  FGlyphFontName = name;
  Rebuild();
}

void TVeqGlyphImageList::SetColor(const QColor& color) {
  if (color == FGlyphColor) return;
  FGlyphColor = color;
  Rebuild();
}

void TVeqGlyphImageList::SetGlyphs(const QStringList& glyphs) {
  FGlyphs = glyphs;
  Rebuild();
}

void TVeqGlyphImageList::SetPixelRatio(qreal ratio) {
  if (ratio == FPixelRatio || ratio <= 0) return;
  FPixelRatio = ratio;
  Rebuild();
}

// The prefixes "U+" and "0x" become "$", so "U+F00C" is read as hex F00C, 61452. Without a prefix
// the first character is the code: "5" gives 53. A comma has to be written "$2C", because Rebuild
// splits the lines at commas.
unsigned TVeqGlyphImageList::ParseCode(const QString& field) {
  QString text = TrimControls(field);
  if (text.isEmpty()) return 0;
  if (text.size() > 2 &&
      (text.startsWith(QLatin1String("U+")) || text.startsWith(QLatin1String("0x"))))
    text = '$' + text.mid(2);
  if (text.startsWith('$')) {
    bool ok = false;
    const unsigned value = text.mid(1).toUInt(&ok, 16);
    return ok ? value : 0;
  }
  return text[0].unicode();
}

void TVeqGlyphImageList::AddAsIcon(const QImage& image) { Add(image); }

void TVeqGlyphImageList::Rebuild() {
  if (FUpdating) return;
  FUpdating = true;
  // Clears the flag on every way out, the early return below included; while it is set, a nested
  // Rebuild does nothing.
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{FUpdating};
  Clear();

  const QString fontName = FGlyphFontName.isEmpty() ? QStringLiteral("Segoe UI") : FGlyphFontName;
  const QColor listColor =
      FGlyphColor.isValid() ? FGlyphColor : QGuiApplication::palette().color(QPalette::WindowText);
  // Device pixels, not logical units: a width of 130 at ratio 1.5 gives 195, and
  // setDevicePixelRatio below makes the image still count as 130 wide.
  const int width = static_cast<int>(std::lround(Width() * FPixelRatio));
  const int height = static_cast<int>(std::lround(Height() * FPixelRatio));
  if (width <= 0 || height <= 0) return;
  auto colorOf = [&](const QString& field) {
    const QColor color = ColorFromText(field.trimmed());
    return color.isValid() ? color : listColor;
  };
  for (const QString& line : FGlyphs) {
    const QStringList fields = line.split(',');
    const QColor color = fields.size() >= 2 ? colorOf(fields[1]) : listColor;
    QImage image = DrawGlyph(ParseCode(fields[0]), color, fontName, width, height);
    // A badge code without a colour field after it is ignored; the colour field itself may be
    // empty.
    if (fields.size() >= 4) DrawBadge(image, ParseCode(fields[2]), colorOf(fields[3]), fontName);
    image.setDevicePixelRatio(FPixelRatio);
    AddAsIcon(image);
  }
}

bool TVeqGlyphImageList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FOwner && event->type() == QEvent::ScreenChangeInternal)
    SetPixelRatio(FOwner->devicePixelRatioF());
  return TImageList::eventFilter(watched, event);
}

}  // namespace veq
