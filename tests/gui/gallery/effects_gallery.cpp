// The window effects: a form under its blurred snapshot.

#include <QLabel>
#include <QWidget>

#include "gui/controls/button.h"
#include "gui/controls/toggle.h"
#include "gui/effects/form_blur.h"
#include "gui/theme/theme.h"
#include "tests/gui/gallery/gallery.h"

namespace veq::gallery {

namespace {

// BlurForm comes last, once the controls are in place and the form is shown: it works from a
// snapshot, so a control added later would not be in the blurred picture.
std::unique_ptr<QWidget> BlurredForm(bool dark) {
  auto form = ThemedPanel(dark, {300, 140});
  auto* title = new QLabel("Protection is on", form.get());
  title->move(20, 20);
  auto* toggle = new TVeqToggle(form.get());
  ApplyToggleTheme(*toggle, dark);
  toggle->SetSliderOn(true);
  toggle->move(220, 18);
  auto* button = new TVeqButton(form.get());
  button->SetCaption("Settings");
  button->move(20, 80);
  form->show();
  BlurForm(form.get());
  return form;
}

}  // namespace

// The size is the same as the one given to ThemedPanel above.
std::vector<TGalleryEntry> EffectsGallery() { return {{"blurred-form", {300, 140}, BlurredForm}}; }

}  // namespace veq::gallery
