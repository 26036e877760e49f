#pragma once
// Lays a blurred snapshot (radius 10) over a form's client area while a modal step runs over
// it; at most one overlay exists in the program at a time.

class QWidget;

namespace veq {

// Does nothing for a form that is not visible or has no area; removes a previous overlay first.
void BlurForm(QWidget* form);
void RemoveFormBlur();
// The overlay now shown, or null.
QWidget* FormBlurOverlay();

}  // namespace veq
