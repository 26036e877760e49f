/*
 * Computes blended and alpha-carrying colours one channel at a time.
 */
#include "gui/controls/color_blend.h"

#include <cmath>

namespace veq {

namespace {

int Mix(int a, int b, double t) {
  // std::nearbyint rounds halves to even in the default rounding mode.
  return static_cast<int>(std::nearbyint(a + (b - a) * t));
}

}  // namespace

QColor BlendColors(const QColor& a, const QColor& b, double t) {
  return QColor(Mix(a.red(), b.red(), t), Mix(a.green(), b.green(), t), Mix(a.blue(), b.blue(), t));
}

std::uint32_t ColorToARGB(const QColor& color, std::uint8_t alpha) {
  // Widening before the shift keeps an alpha of 128 or more out of the sign bit of int.
  return (static_cast<std::uint32_t>(alpha) << 24) |
         (static_cast<std::uint32_t>(color.red()) << 16) |
         (static_cast<std::uint32_t>(color.green()) << 8) |
         static_cast<std::uint32_t>(color.blue());
}

QColor WithAlpha(const QColor& color, std::uint8_t alpha) {
  return QColor::fromRgba(ColorToARGB(color, alpha));
}

}  // namespace veq
