// The settings window's texts show whole in the fonts at hand: on every page no label or button
// is smaller than its text, and none reaches past the part of the page that can be seen, under
// a scroll bar or out of the window; a switch row makes room for a title or description that
// needs more lines than its design.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/controls/ellipsis_label.h"
#include "tests/gui/settings/settings_fixture.h"

namespace veq {
namespace {

// The part of the window `widget` can be seen in: its scroll area's viewport, else the window.
QWidget* Frame(QWidget& window, QWidget* widget) {
  for (QWidget* up = widget->parentWidget(); up != nullptr && up != &window;
       up = up->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) return area->viewport();
  }
  return &window;
}

// "text: why" for each text of the window that is cut.
std::vector<std::string> CutTexts(QWidget& window) {
  std::vector<std::string> cut;
  const auto check = [&](QWidget* widget, const QString& text, bool wraps) {
    if (!widget->isVisibleTo(&window) || text.isEmpty()) return;
    const std::string name = text.toStdString();
    if (wraps ? widget->heightForWidth(widget->width()) > widget->height()
              : widget->sizeHint().width() > widget->width()) {
      cut.push_back(name + ": smaller than its text");
    }
    QWidget* frame = Frame(window, widget);
    const QPoint end = widget->mapTo(frame, QPoint(widget->width(), widget->height()));
    if (end.x() > frame->width()) cut.push_back(name + ": past the visible width");
    if (frame == &window && end.y() > frame->height()) cut.push_back(name + ": below the window");
  };
  for (QLabel* label : window.findChildren<QLabel*>()) {
    // That one shortens its text with "…" on purpose, and shows the whole in its hint.
    if (dynamic_cast<TEllipsisLabel*>(label) != nullptr) continue;
    check(label, label->text(), label->wordWrap());
  }
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    check(button, button->text(), false);
  }
  return cut;
}

class SettingsLayoutTest : public test::SettingsTest {
 protected:
  void Settle() {
    window_->layout()->activate();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
};

TEST_F(SettingsLayoutTest, EveryPageShowsItsTextsWhole) {
  const struct {
    int message;
    int nav;
    const char* entry;  // empty: the page the button opens
  } pages[] = {{kPageGeneral, 0, "Program"},
               {kPageGeneral, 0, "Orvane Manager"},
               {kPageGeneral, 0, "Updates"},
               {kPageGeneral, 0, "Filtering"},
               {kPageGeneral, 0, "Network"},
               {kPageGeneral, 0, "Others"},
               {kPageFilters, 1, "Settings"},
               {kPageFilters, 1, "Ad Blocking"},
               {kPageFilters, 1, "Privacy"},
               {kPageFilters, 1, "Security"},
               {kPageFilters, 1, "Annoyances"},
               {kPageApplications, 2, ""},
               {kPageGhostMode, 3, ""},
               {kPageExceptions, 4, "Whitelisted Domains"},
               {kPageExceptions, 4, "Custom Rules"},
               {kPageAbout, 5, ""}};
  for (const auto& page : pages) {
    SCOPED_TRACE(std::to_string(page.message) + " " + page.entry);
    window_->ShowPanel(page.message, false, false);
    if (*page.entry != '\0') {
      TVeqWebLabel* entry = Entry(page.nav, page.entry);
      ASSERT_NE(entry, nullptr);
      Click(entry);
    }
    Settle();
    EXPECT_EQ(CutTexts(*window_), std::vector<std::string>{});
  }
}

TEST_F(SettingsLayoutTest, ASwitchRowGrowsForTextsThatNeedMoreLines) {
  const std::string title = "A switch title long enough to need a second line in a narrow row";
  const std::string descr =
      "A description that needs more lines than the two the row was drawn for when the row is "
      "as narrow as this one, which it is";
  QWidget page;
  auto* rows = new QVBoxLayout(&page);
  auto* plain = new TframeSlider(&page, false, true, true, "Short", "Short", nullptr);
  auto* row =
      new TframeSliderEx(&page, false, true, true, title, descr, "text", "", nullptr, nullptr);
  rows->addWidget(plain);
  rows->addWidget(row);
  page.resize(400, 600);
  page.show();
  QCoreApplication::processEvents();

  EXPECT_EQ(plain->height(), 86) << "texts that fit keep the row's design";
  EXPECT_EQ(CutTexts(page), std::vector<std::string>{});
  EXPECT_GT(row->sTitle->height(), row->sTitle->fontMetrics().height());
  EXPECT_GE(row->sDescr->y(), row->sTitle->geometry().bottom());
  EXPECT_GE(row->sEdit1->y(), row->sDescr->geometry().bottom());
  EXPECT_LE(row->sEdit1->geometry().bottom(), row->height());
  EXPECT_GT(row->height(), 103);
}

}  // namespace
}  // namespace veq
