// The custom controls: toggles, buttons, pictures and the HTML label.

#include <QLabel>
#include <QPainter>
#include <QWidget>

#include "gui/controls/button.h"
#include "gui/controls/html_label.h"
#include "gui/controls/image.h"
#include "gui/controls/toggle.h"
#include "gui/controls/web_label.h"
#include "gui/theme/theme.h"
#include "tests/gui/gallery/gallery.h"

namespace veq::gallery {

namespace {

// The disabled toggle is switched on as well, so the picture shows the dimmed form of the on
// state. Toggles and captions are children of the panel, which frees them.
std::unique_ptr<QWidget> Toggles(bool dark) {
  auto panel = ThemedPanel(dark, {220, 110});
  const struct {
    bool on;
    bool enabled;
    const char* caption;
  } rows[] = {{false, true, "Off"}, {true, true, "On"}, {true, false, "Disabled"}};
  // Rows start at 10, 43 and 76, which keeps the third within the panel's height of 110.
  int y = 10;
  for (const auto& row : rows) {
    auto* toggle = new TVeqToggle(panel.get());
    ApplyToggleTheme(*toggle, dark);
    toggle->SetSliderOn(row.on);
    toggle->setEnabled(row.enabled);
    toggle->move(10, y);
    auto* label = new QLabel(row.caption, panel.get());
    label->move(80, y + 2);
    y += 33;
  }
  return panel;
}

std::unique_ptr<QWidget> Buttons(bool dark) {
  auto panel = ThemedPanel(dark, {340, 150});
  auto* filled = new TVeqButton(panel.get());
  filled->SetCaption("Filled");
  filled->move(10, 10);
  auto* outline = new TVeqButton(panel.get());
  outline->SetCaption("Outline");
  outline->SetOutline(true);
  outline->move(180, 10);
  auto* square = new TVeqButton(panel.get());
  square->SetCaption("No radius");
  square->SetRadius(0);
  square->move(10, 58);
  // Resized to 100 pixels, less than its caption needs, to show how a button draws text that does
  // not fit.
  auto* narrow = new TVeqButton(panel.get());
  narrow->SetCaption("A caption far too long");
  narrow->resize(100, 38);
  narrow->move(180, 58);
  auto* link = new TVeqWebLabel(panel.get());
  link->setText("A web label");
  link->move(10, 115);
  return panel;
}

std::unique_ptr<QWidget> Pictures(bool dark) {
  auto panel = ThemedPanel(dark, {240, 120});
  // Twice as wide as high, while the boxes below are square, so keeping the proportions and
  // stretching give visibly different pictures.
  QImage picture(200, 100, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so it is cleared before the ellipse is drawn; the corners
  // stay transparent and show the panel.
  picture.fill(Qt::transparent);
  {
    // The inner block ends the painter, and with it the painting, before the image is handed to
    // the controls.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xF4, 0x7B, 0x02));
    painter.drawEllipse(QRectF(10, 10, 180, 80));
  }
  const struct {
    bool stretch;
    bool proportional;
  } rows[] = {{false, true}, {true, false}};
  int x = 10;
  for (const auto& row : rows) {
    auto* image = new TVeqImage(panel.get());
    image->setGeometry(x, 10, 100, 100);
    image->SetPicture(picture);
    image->SetStretch(row.stretch);
    image->SetProportional(row.proportional);
    x += 120;
  }
  return panel;
}

std::unique_ptr<QWidget> HtmlLabel(bool dark) {
  auto panel = ThemedPanel(dark, {320, 110});
  auto* label = new TVeqHtmlLabel(panel.get());
  label->setGeometry(10, 10, 300, 90);
  // Mixes links, a forced line break, hex and named colours, and enough text to wrap within 300
  // pixels. The black run matters most on the dark panel.
  label->SetCaption(
      "Read the <a href=\"https://tessaline.test/help\">help pages</a> or "
      "<a href=\"https://tessaline.test/contact\">write to us</a>.<br/>"
      "<font color=\"#F47B02\">Orange</font>, <font color=red>red</font> and "
      "<font color=black>dark</font> runs wrap at the label's edge.");
  ApplyHtmlLabelTheme(*label, dark);
  return panel;
}

}  // namespace

// The functions are stored, not called, so no widget is made until an entry is drawn. Each size
// repeats the one its function gives ThemedPanel, so change the two together.
std::vector<TGalleryEntry> ControlsGallery() {
  return {
      {"toggles", {220, 110}, Toggles},
      {"buttons", {340, 150}, Buttons},
      {"pictures", {240, 120}, Pictures},
      {"html-label", {320, 110}, HtmlLabel},
  };
}

}  // namespace veq::gallery
