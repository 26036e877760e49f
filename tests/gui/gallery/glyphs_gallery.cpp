// The icon glyphs: the settings window's six navigation glyphs, a red one and a badged one.

#include <QWidget>

#include "gui/controls/image.h"
#include "gui/glyphs/glyph_image_list.h"
#include "gui/theme/theme.h"
#include "tests/gui/gallery/gallery.h"

namespace veq::gallery {

namespace {

std::unique_ptr<QWidget> Glyphs(bool dark) {
  auto panel = ThemedPanel(dark, {340, 60});
  auto* list = new TVeqGlyphImageList(30, 30, panel.get());
  list->SetGlyphFontName("FontAwesome");
  list->SetGlyphs({"$F085", "$F0B0", "$F009", "$F2A8", "$F046", "$F015", "$F00D,clRed",
                   "$F036,$00F0A8C1,$F00C,$0000A500"});
  ApplyImageListTheme(dark, *list);
  for (int i = 0; i < list->Count(); ++i) {
    auto* image = new TVeqImage(panel.get());
    image->setGeometry(10 + i * 40, 15, 30, 30);
    image->SetImages(list);
    image->SetImageIndex(i);
  }
  return panel;
}

}  // namespace

std::vector<TGalleryEntry> GlyphsGallery() { return {{"glyphs", {340, 60}, Glyphs}}; }

}  // namespace veq::gallery
