/*
 * Turns colour text, a name or a number, into a QColor; both forms hold red in the low byte, so
 * both pass through FromBgr.
 */
#include "gui/glyphs/color_text.h"

#include <array>
#include <utility>

namespace veq {

namespace {

// For example, 0x800000 (clNavy) gives red 0, green 0 and blue 128.
QColor FromBgr(unsigned value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

constexpr std::array<std::pair<const char*, unsigned>, 16> kColorNames{{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
}};

}  // namespace

// Names are tried before numbers; "$FF", "0xff" and "255" all give pure red. Empty text, or a
// number that toUInt cannot read or fit, leaves ok false and gives an invalid QColor.
QColor ColorFromText(const QString& text) {
  for (const auto& [name, value] : kColorNames) {
    if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return FromBgr(value);
  }
  bool ok = false;
  unsigned value = 0;
  if (text.startsWith('$')) {
    value = text.mid(1).toUInt(&ok, 16);
  } else if (text.startsWith("0x", Qt::CaseInsensitive)) {
    value = text.mid(2).toUInt(&ok, 16);
  } else {
    value = text.toUInt(&ok, 10);
  }
  // A high byte marks a system colour or none, which a glyph cannot take.
  if (!ok || (value >> 24) != 0) return {};
  return FromBgr(value);
}

}  // namespace veq
