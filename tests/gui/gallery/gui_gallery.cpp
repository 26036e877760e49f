// Saves every gallery entry in the light and the dark theme as a PNG into the folder given on
// the command line, and fails when one is missing, has another size or shows a single colour.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "gui/glyphs/program_fonts.h"
#include "gui/theme/theme.h"
#include "tests/gui/gallery/gallery.h"
#include "tests/support/runtime_folder.h"

// Joins the entries of the gallery functions into one list and passes each to SaveAndCheck, light
// first and then dark; one failure is enough for exit status 1, but the run goes on to the end.
// The application object, the runtime folder and the fonts are made before the first widget is
// built. ThemedPanel gives builders a coloured ground for loose controls. The hook for the leak
// checker names its suppressions file.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" VEQ_GUI_LSAN_SUPPRESSIONS;
}

namespace veq::gallery {

std::unique_ptr<QWidget> ThemedPanel(bool dark, QSize size) {
  auto panel = std::make_unique<QWidget>();
  panel->resize(size);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, GetThemePalette(dark).PanelColor);
  palette.setColor(QPalette::WindowText, GetThemePalette(dark).TextColor);
  panel->setPalette(palette);
  panel->setAutoFillBackground(true);
  return panel;
}

namespace {

bool HasSeveralColours(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != first) return true;
  return false;
}

bool SaveAndCheck(const TGalleryEntry& entry, bool dark, const QDir& folder) {
  // The style comes before Build, because the builders count on finding it already applied.
  if (!ApplyVclStyle(dark)) {
    std::fprintf(stderr, "%s: the style could not be applied\n", entry.Name.c_str());
    return false;
  }
  const std::unique_ptr<QWidget> widget = entry.Build(dark);
  widget->resize(entry.Size);
  // Shown and laid out as on the screen, scroll bars included.
  widget->show();
  // Handles the layout and paint events that show() queued; without it the grab could catch a half
  // laid out window.
  QApplication::processEvents();
  const QString file =
      folder.filePath(QString::fromStdString(entry.Name) + (dark ? "-dark.png" : "-light.png"));
  if (!widget->grab().save(file, "PNG")) {
    std::fprintf(stderr, "%s: cannot write\n", qPrintable(file));
    return false;
  }
  // The file is read back, so one that cannot be decoded gives a null 0x0 image and fails the size
  // test. That test stands first, which keeps HasSeveralColours from asking a null image for
  // pixel(0, 0). A device pixel ratio other than 1 fails too: at 2, a 340x60 entry is saved as
  // 680x120.
  const QImage saved(file);
  if (saved.size() != entry.Size || !HasSeveralColours(saved)) {
    std::fprintf(stderr, "%s: %dx%d, expected %dx%d with content\n", qPrintable(file),
                 saved.width(), saved.height(), entry.Size.width(), entry.Size.height());
    return false;
  }
  std::printf("%s\n", qPrintable(file));
  return true;
}

}  // namespace

}  // namespace veq::gallery

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gui_gallery <output folder>\n");
    return 2;
  }
  // QApplication picks its platform plugin while it is constructed, so the variable must be set
  // before that. A value given by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const veq::test::ScopedRuntimeFolder runtime;
  QApplication app(argc, argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(".")) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  const veq::TProgramFonts fonts;
  std::vector<veq::gallery::TGalleryEntry> entries = veq::gallery::ControlsGallery();
  for (auto&& more : {veq::gallery::GlyphsGallery(), veq::gallery::EffectsGallery(),
                      veq::gallery::FiltersGallery(), veq::gallery::PromotionsGallery(),
                      veq::gallery::ApplicationsGallery(), veq::gallery::MainWindowGallery(),
                      veq::gallery::LogAndFirstRunGallery(), veq::gallery::SettingsGallery()})
    entries.insert(entries.end(), more.begin(), more.end());
  bool ok = true;
  for (const auto& entry : entries) {
    // SaveAndCheck stands left of && so that it still runs after an earlier failure; the other way
    // round, the first failure would skip the remaining pictures.
    for (bool dark : {false, true}) ok = veq::gallery::SaveAndCheck(entry, dark, folder) && ok;
  }
  return ok ? 0 : 1;
}
