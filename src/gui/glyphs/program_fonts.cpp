/*
 * Registers the embedded icon font and a font substitution for the life of one object, which has
 * to be made after the Qt application object, as QFontDatabase needs it.
 */
#include "gui/glyphs/program_fonts.h"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <cstring>

#include "gui/gui_resources.h"

namespace veq {

namespace {

// The result points into the resource table without copying; an unknown name gives an empty array.
QByteArray ResourceBytes(const char* name) {
  const TResourceTable& table = GuiResources();
  for (std::size_t i = 0; i < table.Count; ++i) {
    const TResourceEntry& entry = table.Entries[i];
    if (std::strcmp(entry.Name, name) == 0)
      return QByteArray::fromRawData(reinterpret_cast<const char*>(entry.Data),
                                     static_cast<qsizetype>(entry.Size));
  }
  return {};
}

}  // namespace

TProgramFonts::TProgramFonts() {
  QFont::insertSubstitution("Segoe UI", "DejaVu Sans");
  const QByteArray font = ResourceBytes("awFont");
  // The id stays -1 without the resource or when Qt rejects the data, and the destructor then
  // removes nothing.
  if (!font.isEmpty()) FIconFontId = QFontDatabase::addApplicationFontFromData(font);
}

TProgramFonts::~TProgramFonts() {
  if (FIconFontId >= 0) QFontDatabase::removeApplicationFont(FIconFontId);
}

}  // namespace veq
