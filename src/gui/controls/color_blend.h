#pragma once
// Colour mixing of the toggle and the button: one colour taken part of the way towards another,
// and a colour with an alpha as one 0xAARRGGBB value.

#include <QColor>
#include <cstdint>

namespace veq {

// a + (b - a) * t per red, green and blue, rounded to the nearest integer with halves to even;
// opaque.
QColor BlendColors(const QColor& a, const QColor& b, double t);
// alpha * 2^24 + red * 2^16 + green * 2^8 + blue.
std::uint32_t ColorToARGB(const QColor& color, std::uint8_t alpha);
// The colour with that alpha, as the painter takes it.
QColor WithAlpha(const QColor& color, std::uint8_t alpha);

}  // namespace veq
