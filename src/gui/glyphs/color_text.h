#pragma once
// Colours written as the desktop program's forms write them: a name such as "clRed" or a number
// whose bytes are blue, green, red from high to low ("$0000A500", "0xA500" or decimal).

#include <QColor>
#include <QString>

namespace veq {

// An invalid colour for an empty text, an unknown name, a bad number or a system colour.
QColor ColorFromText(const QString& text);

}  // namespace veq
