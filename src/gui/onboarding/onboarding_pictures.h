#pragma once
// The pictures of the first-run splash and the welcome wizard, drawn at run time: a small view
// of the main window in either theme for the skin choice, and icon-font glyphs for the splash
// header and the other steps.

#include <QImage>
#include <QSize>

namespace veq {

// The main window in miniature, in the light or the dark palette.
QImage ThemePreview(bool dark, QSize size);

// One glyph of the icon font in `color` ("$00BBGGRR" or a colour name), centred on a
// transparent picture.
QImage GlyphPicture(unsigned code, const char* color, QSize size);

}  // namespace veq
