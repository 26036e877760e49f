/*
 * Keeps two fixed colour tables and hands them to the standard widgets and the custom controls.
 * The standard widgets are themed for the whole application at once, through a style and a
 * palette, while a toggle, a glyph list or a label is recoloured one object at a time. Nothing
 * here remembers the current theme, so the caller passes it in and has to repeat the calls for its
 * objects when the theme changes.
 */
#include "gui/theme/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "gui/controls/html_label.h"
#include "gui/controls/toggle.h"
#include "gui/glyphs/glyph_image_list.h"

namespace veq {

namespace {

// fromRgb ignores the top byte, so 0xE6EEFF comes out opaque and not with an alpha of 0.
QColor Rgb(unsigned rgb) { return QColor::fromRgb(rgb); }

// The colours follow the field order of TThemePalette and only their position ties them to it: the
// eighth, 0x52B3FF, is ToggleOnColor. A field added or moved there needs the same change in both
// tables.
const TThemePalette kDark{
    Rgb(0xE6EEFF), Rgb(0xC0C0C0), Rgb(0xF47B02), Rgb(0x0CB754), Rgb(0xF21312),
    Rgb(0xFFFFFF), Rgb(0xFFFFFF), Rgb(0x52B3FF), Rgb(0x384352), Rgb(0xEEEEF6),
    Rgb(0x252B38), Rgb(0x2C3444), Rgb(0x444A57), Rgb(0x606870), Rgb(0x384352),
};

const TThemePalette kLight{
    Rgb(0x3E4F59), Rgb(0x3E4F59), Rgb(0xF47B02), Rgb(0x23A31C), Rgb(0xC81A00),
    Rgb(0x4695CA), Rgb(0x4695CA), Rgb(0x4695CA), Rgb(0xBDBDBD), Rgb(0xFFFFFF),
    Rgb(0xF6FCFD), Rgb(0xF6FCFD), Rgb(0xAAB7C7), Rgb(0xBAC9D3), Rgb(0xDFECF1),
};

// The standard widgets in the dark theme, taken from the same colours as the custom controls.
QPalette DarkPalette() {
  const TThemePalette& p = kDark;
  QPalette palette;
  palette.setColor(QPalette::Window, p.PanelColor);
  palette.setColor(QPalette::WindowText, p.TextColor);
  palette.setColor(QPalette::Base, p.SectionColor);
  palette.setColor(QPalette::AlternateBase, p.BackgroundColor);
  palette.setColor(QPalette::ToolTipBase, p.SectionColor);
  palette.setColor(QPalette::ToolTipText, p.TextColor);
  palette.setColor(QPalette::PlaceholderText, p.SecondaryTextColor);
  palette.setColor(QPalette::Text, p.TextColor);
  palette.setColor(QPalette::Button, p.SectionColor);
  palette.setColor(QPalette::ButtonText, p.TextColor);
  palette.setColor(QPalette::BrightText, Qt::white);
  palette.setColor(QPalette::Light, p.DividerColor);
  palette.setColor(QPalette::Midlight, p.BorderColor);
  palette.setColor(QPalette::Mid, p.BackgroundColor);
  palette.setColor(QPalette::Dark, p.PanelColor.darker(130));
  palette.setColor(QPalette::Shadow, Qt::black);
  palette.setColor(QPalette::Highlight, p.ToggleOnColor);
  palette.setColor(QPalette::HighlightedText, Qt::black);
  palette.setColor(QPalette::Link, p.LinkColor);
  palette.setColor(QPalette::LinkVisited, p.LinkColor);
  const QColor disabled(0x808080);
  // This comes after the general colours: setColor without a group writes every group, Disabled
  // included, and would overwrite the grey.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, disabled);
  return palette;
}

}  // namespace

TThemePalette GetThemePalette(bool dark) { return dark ? kDark : kLight; }

bool ApplyVclStyle(bool dark) {
  // The cast also fails for a plain QCoreApplication, which has no widgets to style.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  QStyle* style = QStyleFactory::create("Fusion");
  if (style == nullptr) return false;
  QApplication::setStyle(style);
  // setStyle has taken ownership of the style, so it is not deleted here. The light theme uses
  // Fusion's standard palette, not kLight.
  QApplication::setPalette(dark ? DarkPalette() : style->standardPalette());
  return true;
}

void ApplyToggleTheme(TVeqToggle& toggle, bool dark) {
  const TThemePalette& palette = dark ? kDark : kLight;
  toggle.SetOnColor(palette.ToggleOnColor);
  toggle.SetOffColor(palette.ToggleOffColor);
  toggle.SetThumbColor(palette.ToggleThumbColor);
}

void ApplyImageListTheme(bool dark, TVeqGlyphImageList& list) {
  // The result is ignored: the glyphs take the icon colour even when the style could not be set.
  ApplyVclStyle(dark);
  list.SetColor(GetThemePalette(dark).IconColor);
}

void ApplyHtmlLabelTheme(TVeqHtmlLabel& label, bool dark) {
  const TThemePalette& palette = dark ? kDark : kLight;
  label.SetFontColor(palette.TextColor);
  label.SetLinkColor(palette.LinkColor);
  // The two replacements mirror each other, so a caption can follow the theme back and forth, and
  // applying the same theme twice changes nothing more.
  QString caption = label.Caption();
  if (dark) {
    caption.replace(QLatin1String("black"), QLatin1String("#E6EEFF"), Qt::CaseSensitive);
  } else {
    caption.replace(QLatin1String("#E6EEFF"), QLatin1String("black"), Qt::CaseSensitive);
  }
  label.SetCaption(caption);
}

void ApplyHtmlLabelsTheme(QObject* component, bool dark) {
  if (component == nullptr) return;
  if (auto* label = dynamic_cast<TVeqHtmlLabel*>(component)) ApplyHtmlLabelTheme(*label, dark);
  for (QObject* child : component->children()) ApplyHtmlLabelsTheme(child, dark);
}

}  // namespace veq
