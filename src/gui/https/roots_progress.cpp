/*
 * Makes the busy bar and maps the service's state to the visibility, text and colour of the bar
 * and its line.
 */
#include "gui/https/roots_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <string>

#include "gui/data_module.h"
#include "gui/main_window/main_texts.h"
#include "gui/theme/theme.h"
#include "gui/veq_helper.h"

namespace veq {

QProgressBar* NewRootsProgressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // An equal minimum and maximum of 0 is what makes Qt draw a moving busy bar.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(120, 10);
  bar->hide();
  return bar;
}

void ShowRootsProgress(const TServiceInfo& info, bool dark, QProgressBar& bar, QLabel& line) {
  const bool reachable = !LockedOut(info);
  const bool working = info.Roots.working && reachable;
  const std::string text = reachable ? RootsProgressText(info) : "";
  bar.setVisible(working);
  line.setText(ToQString(text));
  line.setVisible(!text.empty());
  const TThemePalette palette = GetThemePalette(dark);
  // Changes a copy of the line's own palette, so its other colour roles stay as they are.
  QPalette colours = line.palette();
  colours.setColor(QPalette::WindowText,
                   working ? palette.SecondaryTextColor : palette.DangerColor);
  line.setPalette(colours);
}

}  // namespace veq
