#pragma once
// The colour texts of an offer ("#abc", "#aabbcc", "rgb(r, g, b)", "rgba(r, g, b, a)") read as a
// colour and an alpha byte, for the promotion banner, popup and button.

#include <QColor>
#include <cstdint>
#include <string_view>

namespace veq {

// True with the colour (opaque) and its alpha; on failure false with white and 255. Blanks around
// the text are trimmed; the function names are lower case only. Integer parts that are not
// numbers count 255 and an alpha that is not a number counts 1.0; every value is kept modulo 256
// rather than clamped, and the alpha (times 255) is rounded half to even.
bool ParsePromoColor(std::string_view text, QColor& color, std::uint8_t& alpha);

}  // namespace veq
