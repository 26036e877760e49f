#pragma once
// The stack blur of the desktop program's frosted effects (form blur, promotion button): a
// weighted box blur of red, green and blue with constant work per pixel whatever the radius.

class QImage;

namespace veq {

// Blurs a 32-bit image in place with edges clamped; every pixel comes out with alpha 255. Any
// other depth, a radius below 1 or an empty image is left unchanged.
void StackBlur(QImage& image, int radius);

}  // namespace veq
