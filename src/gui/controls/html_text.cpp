#include "gui/controls/html_text.h"

namespace veq {

namespace {

QString LowerAsciiLetters(const QString& text) {
  QString lower = text;
  for (QChar& c : lower) {
    if (c >= 'A' && c <= 'Z') c = QChar(c.unicode() + ('a' - 'A'));
  }
  return lower;
}

QString TrimTag(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin].unicode() <= 32) ++begin;
  while (end > begin && text[end - 1].unicode() <= 32) --end;
  return text.mid(begin, end - begin);
}

// The value after `name` in the tag as written: trimmed, and between its quotes when quoted
// (empty when the closing quote is missing). `found` says whether the tag has `name` at all.
QString AttributeValue(const QString& tag, const QString& name, bool& found) {
  const qsizetype at = LowerAsciiLetters(tag).indexOf(name);
  found = at >= 0;
  if (!found) return {};
  const QString value = TrimTag(tag.mid(at + name.size()));
  if (!value.isEmpty() && (value[0] == '"' || value[0] == '\'')) {
    const qsizetype close = value.indexOf(value[0], 1);
    return close < 0 ? QString() : value.mid(1, close - 1);
  }
  return value;
}

class TParser {
 public:
  THtmlText Parse(const QString& caption) {
    QString text = caption;
    text.replace("\r\n", "<br>").replace('\r', "<br>").replace('\n', "<br>");
    text.removeIf([](QChar c) { return c.unicode() < 32; });

    qsizetype i = 0;
    while (i < text.size()) {
      if (text[i] != '<') {
        qsizetype next = text.indexOf('<', i);
        if (next < 0) next = text.size();
        AddWords(text.mid(i, next - i));
        i = next;
        continue;
      }
      const qsizetype close = text.indexOf('>', i + 1);
      if (close < 0) break;
      Tag(TrimTag(text.mid(i + 1, close - i - 1)));
      i = close + 1;
    }
    return std::move(result_);
  }

 private:
  void Tag(const QString& tag) {
    const QString lower = LowerAsciiLetters(tag);
    bool found = false;
    if (lower == "a" || lower.startsWith("a ")) {
      result_.Links.push_back(AttributeValue(tag, "href=", found));
      link_ = static_cast<int>(result_.Links.size()) - 1;
    } else if (lower == "/a") {
      link_ = -1;
    } else if (lower == "br" || lower == "br/" || lower == "br /") {
      THtmlAtom atom;
      atom.NewLine = true;
      result_.Atoms.push_back(atom);
    } else if (lower.startsWith("font")) {
      const QString value = AttributeValue(tag, "color=", found);
      if (found) color_ = HtmlColor(value);
    } else if (lower == "/font") {
      color_ = QColor();
    }
  }

  void AddWords(const QString& chunk) {
    if (chunk.startsWith(' ') && !result_.Atoms.empty()) result_.Atoms.back().SpaceAfter = true;
    const QStringList words = chunk.split(' ', Qt::SkipEmptyParts);
    for (qsizetype w = 0; w < words.size(); ++w) {
      THtmlAtom atom;
      atom.Text = words[w];
      atom.Color = color_;
      atom.LinkIndex = link_;
      atom.SpaceAfter = w + 1 < words.size() || chunk.endsWith(' ');
      result_.Atoms.push_back(atom);
    }
  }

  THtmlText result_;
  QColor color_;
  int link_ = -1;
};

}  // namespace

THtmlText ParseHtmlText(const QString& caption) { return TParser().Parse(caption); }

QColor HtmlColor(const QString& value) {
  const QString v = LowerAsciiLetters(value.trimmed());
  if (v == "white") return QColor(0xFF, 0xFF, 0xFF);
  if (v == "black") return QColor(0, 0, 0);
  if (v == "gray") return QColor(0x80, 0x80, 0x80);
  if (v == "red") return QColor(0xFF, 0, 0);
  if (v.size() != 7 || v[0] != '#') return {};
  bool ok = false;
  const unsigned rgb = v.mid(1).toUInt(&ok, 16);
  if (!ok) return {};
  for (qsizetype i = 1; i < 7; ++i) {
    if (!v[i].isDigit() && (v[i] < 'a' || v[i] > 'f')) return {};
  }
  return QColor::fromRgb(rgb);
}

THtmlPlacement PlaceHtmlText(const THtmlText& text, const THtmlMetrics& metrics, QSize client,
                             bool wordWrap, THtmlAlignment alignment, THtmlLayout layout) {
  THtmlPlacement placement;
  const auto& atoms = text.Atoms;
  const int count = static_cast<int>(atoms.size());
  std::vector<int> widths(count);
  for (int i = 0; i < count; ++i) widths[i] = metrics.TextWidth(atoms[i].Text);

  int first = 0;
  int w = 0;
  for (int i = 0; i < count; ++i) {
    if (atoms[i].NewLine) {
      placement.Lines.push_back({first, i, w});
      first = i + 1;
      w = 0;
      continue;
    }
    if (wordWrap && w > 0 && w + widths[i] > client.width()) {
      placement.Lines.push_back({first, i, w - metrics.SpaceWidth});
      first = i;
      w = 0;
    }
    w += widths[i] + (atoms[i].SpaceAfter ? metrics.SpaceWidth : 0);
  }
  placement.Lines.push_back({first, count, w});

  const int total = static_cast<int>(placement.Lines.size()) * metrics.LineHeight;
  int y = 0;
  if (layout == THtmlLayout::Center) y = (client.height() - total) / 2;
  if (layout == THtmlLayout::Bottom) y = client.height() - total;

  for (const THtmlLine& line : placement.Lines) {
    int x = 0;
    if (alignment == THtmlAlignment::Right) x = client.width() - line.Width;
    if (alignment == THtmlAlignment::Center) x = (client.width() - line.Width) / 2;
    if (x < 0) x = 0;
    for (int i = line.First; i < line.End; ++i) {
      const THtmlAtom& atom = atoms[i];
      const bool joined = atom.LinkIndex >= 0 && atom.SpaceAfter && i + 1 < line.End &&
                          atoms[i + 1].LinkIndex == atom.LinkIndex;
      const int width = widths[i] + (joined ? metrics.SpaceWidth : 0);
      placement.Words.push_back({i, joined ? atom.Text + ' ' : atom.Text, x, y});
      if (atom.LinkIndex >= 0)
        placement.LinkRects.emplace_back(QRect(x, y, width, metrics.LineHeight), atom.LinkIndex);
      x += widths[i] + (atom.SpaceAfter ? metrics.SpaceWidth : 0);
    }
    y += metrics.LineHeight;
  }
  return placement;
}

int HtmlLinkAt(const THtmlPlacement& placement, QPoint point) {
  for (const auto& [rect, link] : placement.LinkRects) {
    // QRect's right edge is x + width - 1, so x + width itself is outside.
    if (rect.contains(point)) return link;
  }
  return -1;
}

}  // namespace veq
