#pragma once
// The small HTML of the desktop program's text labels, as plain code: parsing a caption into
// words ("atoms") and links, and laying the words out in lines with word wrap and alignment.
// Text is measured through the metrics the caller hands in, so the layout is the same whatever
// draws it.
//
// Markup: <a href=...>…</a> links, <br> (also "br/", "br /", CR, LF, CR LF) line breaks,
// <font color=...>…</font> coloured runs ("#rrggbb", "white", "black", "gray", "red"); every
// other tag is ignored, character references are not decoded, and a "<" without a later ">"
// drops the rest of the caption.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace veq {

struct THtmlAtom {
  QString Text;  // one word; empty for a line break
  bool SpaceAfter = false;
  bool NewLine = false;
  QColor Color;  // invalid: the label's own colour
  int LinkIndex = -1;
};

struct THtmlText {
  std::vector<THtmlAtom> Atoms;
  std::vector<QString> Links;  // the targets, by link index
};

THtmlText ParseHtmlText(const QString& caption);
// The colour of a "font" tag's value; invalid for anything but the forms above.
QColor HtmlColor(const QString& value);

enum class THtmlAlignment { Left, Right, Center };
enum class THtmlLayout { Top, Center, Bottom };

struct THtmlMetrics {
  std::function<int(const QString&)> TextWidth;
  int LineHeight = 0;  // of the text "Ag"
  int SpaceWidth = 0;
};

struct THtmlLine {
  int First = 0;  // first atom
  int End = 0;    // one past the last atom, line breaks excluded
  int Width = 0;
};

// One word placed for drawing; a word of a link followed by a word of the same link carries
// the space between them, so that the underline runs through it.
struct THtmlPlacedWord {
  int Atom = 0;
  QString Text;
  int X = 0;
  int Y = 0;
};

struct THtmlPlacement {
  std::vector<THtmlLine> Lines;
  std::vector<THtmlPlacedWord> Words;
  std::vector<std::pair<QRect, int>> LinkRects;  // hit areas with their link index, in order
};

THtmlPlacement PlaceHtmlText(const THtmlText& text, const THtmlMetrics& metrics, QSize client,
                             bool wordWrap, THtmlAlignment alignment, THtmlLayout layout);
// The link of the first hit area that holds `point` (right and bottom edges excluded); -1 for
// none.
int HtmlLinkAt(const THtmlPlacement& placement, QPoint point);

}  // namespace veq
