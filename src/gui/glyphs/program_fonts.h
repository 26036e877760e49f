#pragma once
// The fonts the desktop program draws with, set up at start for its own process only: the icon
// font "FontAwesome" from the embedded resource "awFont", and "Segoe UI" shown as DejaVu Sans.
// The icon font is removed again when the object goes.

namespace veq {

class TProgramFonts {
 public:
  TProgramFonts();
  ~TProgramFonts();
  TProgramFonts(const TProgramFonts&) = delete;
  TProgramFonts& operator=(const TProgramFonts&) = delete;

  // False when the icon font could not be added.
  bool IconFontLoaded() const { return FIconFontId >= 0; }

 private:
  int FIconFontId = -1;
};

}  // namespace veq
