#pragma once
// The desktop program's light and dark looks: the palette of colours its own controls, chosen
// labels and panels take, and the operations that give the standard widgets (Qt's Fusion style
// with a light or dark QPalette) and one custom control of each kind a theme.

#include <QColor>

class QObject;

namespace veq {

class TVeqGlyphImageList;
class TVeqHtmlLabel;
class TVeqToggle;

struct TThemePalette {
  QColor TextColor;
  QColor SecondaryTextColor;
  QColor AccentColor;
  QColor SuccessColor;
  QColor DangerColor;
  QColor LinkColor;
  QColor IconColor;
  QColor ToggleOnColor;
  QColor ToggleOffColor;
  QColor ToggleThumbColor;
  QColor PanelColor;
  QColor SectionColor;
  QColor BorderColor;
  QColor DividerColor;
  QColor BackgroundColor;
};

TThemePalette GetThemePalette(bool dark);

// Makes Fusion the application's style with the dark or light palette; false when there is no
// application or Fusion is missing (the custom controls still take the palette above).
bool ApplyVclStyle(bool dark);

// The toggle's on, off and thumb colours from the palette.
void ApplyToggleTheme(TVeqToggle& toggle, bool dark);
// The style of the theme, and the list's glyphs redrawn in the palette's icon colour.
void ApplyImageListTheme(bool dark, TVeqGlyphImageList& list);
// The label's text and link colours; in the dark theme every "black" of the caption becomes
// "#E6EEFF", in the light theme every "#E6EEFF" becomes "black" again.
void ApplyHtmlLabelTheme(TVeqHtmlLabel& label, bool dark);
// The same for `component` when it is an HTML label and for every HTML label below it.
void ApplyHtmlLabelsTheme(QObject* component, bool dark);

}  // namespace veq
